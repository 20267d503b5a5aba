# The console: one static library with all of src/ and the QML module TaveloAdmin; the
# executable only holds main().

configure_file(core/tavelo_config.h.in ${CMAKE_CURRENT_BINARY_DIR}/generated/tavelo_config.h @ONLY)

# Rounded Material icons, from the npm package pinned in package-lock.json, as TrueType.
set(TAVELO_ICON_WOFF2 ${CMAKE_SOURCE_DIR}/node_modules/@material-design-icons/font/material-icons-round.woff2)
if(NOT EXISTS ${TAVELO_ICON_WOFF2})
    message(FATAL_ERROR "Icon font missing: run ./scripts/setup (npm ci) first.")
endif()
find_program(WOFF2_DECOMPRESS woff2_decompress REQUIRED)
set(TAVELO_ICON_TTF ${CMAKE_CURRENT_BINARY_DIR}/fonts/MaterialIconsRound.ttf)
add_custom_command(
    OUTPUT ${TAVELO_ICON_TTF}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fonts
    COMMAND ${CMAKE_COMMAND} -E copy ${TAVELO_ICON_WOFF2} ${CMAKE_CURRENT_BINARY_DIR}/fonts/MaterialIconsRound.woff2
    COMMAND ${WOFF2_DECOMPRESS} ${CMAKE_CURRENT_BINARY_DIR}/fonts/MaterialIconsRound.woff2
    DEPENDS ${TAVELO_ICON_WOFF2}
    COMMENT "Converting the icon font to TrueType")

qt_add_library(tavelo_admin_lib STATIC)

# The console's sources, by layer from the bottom up; a layer includes only those above it in
# this list (tests/layering checks it). The client library is tavelo_supabase.
target_sources(tavelo_admin_lib PRIVATE
    # platform: keyring, clock, console lines, file picker, URL opener, notifications, pictures
    platform/console.h platform/console.cpp
    platform/clock.h platform/clock.cpp
    platform/keyring.h platform/keyring.cpp
    platform/url_launcher.h platform/url_launcher.cpp
    platform/file_picker.h platform/file_picker.cpp
    platform/new_order_alert.h platform/new_order_alert.cpp
    platform/picture_network_factory.h platform/picture_network_factory.cpp
    platform/platform.h platform/platform.cpp
    # printing: ticket slips on paper (render, QR code, ESC/POS, system printers)
    platform/printing/ticket_slip.h platform/printing/ticket_slip.cpp
    platform/printing/ticket_render.h platform/printing/ticket_render.cpp
    platform/printing/qr_code.h platform/printing/qr_code.cpp
    platform/printing/escpos.h platform/printing/escpos.cpp
    platform/printing/network_printer.h platform/printing/network_printer.cpp
    platform/printing/system_printer.h platform/printing/system_printer.cpp
    # models: records and their reading rules, texts of values
    models/row_format_error.h
    models/row_reading.h models/row_reading.cpp
    models/console_text.h models/console_text.cpp
    models/food_item.h models/food_item.cpp
    models/order.h models/order.cpp
    models/amount_text.h models/amount_text.cpp
    models/customer_text.h models/customer_text.cpp
    models/picture_path.h models/picture_path.cpp
    # core: the connection, the live order feed, the repositories
    core/async.h core/async.cpp
    core/keyed_list_model.h
    core/off_thread.h core/read_rows.h
    core/storage.h core/storage.cpp
    core/supabase_manager.h core/supabase_manager.cpp
    core/connection_check.h core/connection_check.cpp
    core/orders_channel.h core/orders_channel.cpp
    core/order_feed.h core/order_feed.cpp
    core/repos/active_orders_reader.h core/repos/active_orders_reader.cpp
    core/repos/order_repository.h core/repos/order_repository.cpp
    core/repos/records_repository.h core/repos/records_repository.cpp
    core/repos/food_repository.h core/repos/food_repository.cpp
    core/repos/picture_repository.h core/repos/picture_repository.cpp
    core/repos/offers_repository.h core/repos/offers_repository.cpp
    # admin: start-up; the pages' rules that QML does not see
    admin/app_startup.h admin/app_startup.cpp
    admin/screens/orders/new_order_arrivals.h admin/screens/orders/new_order_arrivals.cpp
    admin/screens/orders/order_slip.h admin/screens/orders/order_slip.cpp
    admin/screens/menu/menu_categories.h admin/screens/menu/menu_categories.cpp
    admin/screens/records/record_texts.h admin/screens/records/record_texts.cpp
)

set_source_files_properties(admin/components/Theme.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
qt_add_qml_module(tavelo_admin_lib
    URI TaveloAdmin
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    # C++ types the views use: application services, then each page's state and its own types.
    SOURCES
        admin/services/app_context.h admin/services/app_context.cpp
        admin/services/notices.h admin/services/notices.cpp
        admin/services/new_order_sound.h admin/services/new_order_sound.cpp
        admin/services/account.h admin/services/account.cpp
        admin/services/connection_settings.h admin/services/connection_settings.cpp
        admin/services/printing.h admin/services/printing.cpp
        admin/screens/orders/admin_home_screen.h admin/screens/orders/admin_home_screen.cpp
        admin/screens/orders/order_list_model.h admin/screens/orders/order_list_model.cpp
        admin/screens/orders/order_ticket.h admin/screens/orders/order_ticket.cpp
        admin/screens/orders/ticket_age.h admin/screens/orders/ticket_age.cpp
        admin/screens/menu/admin_menu_screen.h admin/screens/menu/admin_menu_screen.cpp
        admin/screens/menu/food_item_list_model.h admin/screens/menu/food_item_list_model.cpp
        admin/screens/menu/item_editor.h admin/screens/menu/item_editor.cpp
        admin/screens/records/admin_records_screen.h admin/screens/records/admin_records_screen.cpp
        admin/screens/records/record_list_model.h admin/screens/records/record_list_model.cpp
        admin/screens/records/records_summary.h admin/screens/records/records_summary.cpp
        admin/screens/records/records_csv.h admin/screens/records/records_csv.cpp
        admin/screens/offers/admin_offers_screen.h admin/screens/offers/admin_offers_screen.cpp
    QML_FILES
        admin/TaveloAdminApp.qml
        admin/AdminRoot.qml
        admin/components/Theme.qml
        admin/components/Icon.qml
        admin/components/SideMenu.qml
        admin/components/SideMenuEntry.qml
        admin/components/TopBar.qml
        admin/components/MessageBar.qml
        admin/components/AppButton.qml
        admin/components/IconButton.qml
        admin/components/SoftShadow.qml
        admin/components/PictureCorners.qml
        admin/components/AppDialog.qml
        admin/components/StateSwitch.qml
        admin/screens/orders/AdminHomeScreen.qml
        admin/screens/orders/OrderTicket.qml
        admin/screens/orders/ConnectionBanner.qml
        admin/screens/orders/TicketButton.qml
        admin/screens/orders/OrderDetailsDialog.qml
        admin/screens/orders/DetailRow.qml
        admin/screens/orders/RejectOrderDialog.qml
        admin/screens/menu/AdminMenuScreen.qml
        admin/screens/menu/MenuItemCard.qml
        admin/screens/menu/ItemEditorDialog.qml
        admin/screens/menu/DeleteItemDialog.qml
        admin/screens/records/AdminRecordsScreen.qml
        admin/screens/records/StatusBadge.qml
        admin/screens/records/RecordCard.qml
        admin/screens/records/RecordsTable.qml
        admin/screens/records/RecordsTableRow.qml
        admin/screens/records/RecordsPageFooter.qml
        admin/screens/records/RecordsSummaryPanel.qml
        admin/screens/records/FilterChip.qml
        admin/screens/records/DateField.qml
        admin/screens/offers/AdminOffersScreen.qml
        admin/screens/offers/OffersPreview.qml
        admin/screens/account/FormField.qml
        admin/screens/account/AccountCard.qml
        admin/screens/account/SignInPage.qml
        admin/screens/account/ConnectionSettingsPage.qml
        admin/screens/printing/PrintSettingsDialog.qml
)

qt_add_resources(tavelo_admin_lib "tavelo_fonts"
    PREFIX /fonts
    BASE ${CMAKE_CURRENT_BINARY_DIR}/fonts
    FILES ${TAVELO_ICON_TTF})
# The new-order chime, made for the console by tools/chime/make-chime.
qt_add_resources(tavelo_admin_lib "tavelo_sounds"
    PREFIX /sounds
    BASE platform/sounds
    FILES platform/sounds/new_order_chime.wav)
qt_add_resources(tavelo_admin_lib "tavelo_controls_conf"
    PREFIX /
    BASE admin
    FILES admin/qtquickcontrols2.conf)

target_include_directories(tavelo_admin_lib PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/generated)
# The generated QML type registration includes headers by file name only.
target_include_directories(tavelo_admin_lib PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/admin/services
    ${CMAKE_CURRENT_SOURCE_DIR}/admin/screens/orders ${CMAKE_CURRENT_SOURCE_DIR}/admin/screens/menu
    ${CMAKE_CURRENT_SOURCE_DIR}/admin/screens/records ${CMAKE_CURRENT_SOURCE_DIR}/admin/screens/offers)
target_link_libraries(tavelo_admin_lib PUBLIC
    tavelo_supabase
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Qml Qt6::Quick Qt6::QuickControls2 Qt6::Concurrent
    Qt6::Multimedia Qt6::DBus Qt6::PrintSupport PkgConfig::QRENCODE
    QCoro6::Core QCoro6::Network QCoro6::Qml
    qt6keychain)

qt_add_executable(tavelo-admin admin/main_admin.cpp)
target_link_libraries(tavelo-admin PRIVATE tavelo_admin_lib tavelo_admin_libplugin)
