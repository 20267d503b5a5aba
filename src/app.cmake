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
target_sources(tavelo_admin_lib PRIVATE
    platform/console.h platform/console.cpp
    platform/clock.h platform/clock.cpp
    platform/keyring.h platform/keyring.cpp
    platform/url_launcher.h platform/url_launcher.cpp
    platform/file_picker.h platform/file_picker.cpp
    platform/new_order_alert.h platform/new_order_alert.cpp
    platform/picture_network_factory.h platform/picture_network_factory.cpp
    platform/platform.h platform/platform.cpp
    core/async.h core/async.cpp
    core/console_text.h core/console_text.cpp
    core/storage.h core/storage.cpp
    core/supabase_client.h core/supabase_client.cpp
    admin/app_startup.h admin/app_startup.cpp
)
include(${CMAKE_CURRENT_SOURCE_DIR}/app_sources.cmake)

set_source_files_properties(admin/components/Theme.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
qt_add_qml_module(tavelo_admin_lib
    URI TaveloAdmin
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    SOURCES
        admin/notices.h admin/notices.cpp
        ${TAVELO_QML_SOURCES}
    QML_FILES
        admin/TaveloAdminApp.qml
        admin/AdminRoot.qml
        admin/components/Theme.qml
        admin/components/Icon.qml
        admin/components/SideMenu.qml
        admin/components/SideMenuEntry.qml
        admin/components/TopBar.qml
        admin/components/MessageBar.qml
        admin/screens/AdminHomeScreen.qml
        admin/screens/AdminMenuScreen.qml
        admin/screens/AdminRecordsScreen.qml
        admin/screens/AdminOffersScreen.qml
        ${TAVELO_QML_FILES}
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
    ${CMAKE_CURRENT_SOURCE_DIR}/admin ${CMAKE_CURRENT_SOURCE_DIR}/admin/screens ${CMAKE_CURRENT_SOURCE_DIR}/admin/models)
target_link_libraries(tavelo_admin_lib PUBLIC
    tavelo_supabase
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Qml Qt6::Quick Qt6::QuickControls2 Qt6::Concurrent
    Qt6::Multimedia Qt6::DBus
    QCoro6::Core QCoro6::Network QCoro6::Qml
    qt6keychain)

qt_add_executable(tavelo-admin admin/main_admin.cpp)
target_link_libraries(tavelo-admin PRIVATE tavelo_admin_lib tavelo_admin_libplugin)
