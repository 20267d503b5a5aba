# Sources of the console library beyond the start-up core (included by app.cmake).
target_sources(tavelo_admin_lib PRIVATE
    models/row_format_error.h
    models/row_reading.h models/row_reading.cpp
    models/food_item.h models/food_item.cpp
    models/order.h models/order.cpp
    models/amount_text.h models/amount_text.cpp
    models/customer_text.h models/customer_text.cpp
    models/picture_path.h models/picture_path.cpp
    core/keyed_list_model.h
    core/off_thread.h core/read_rows.h
    core/repos/food_repository.h core/repos/food_repository.cpp
    core/repos/picture_repository.h core/repos/picture_repository.cpp
    core/order_feed.h core/order_feed.cpp
    core/repos/order_repository.h core/repos/order_repository.cpp
    admin/screens/menu_categories.h admin/screens/menu_categories.cpp
    admin/screens/order_ticket.h admin/screens/order_ticket.cpp
    admin/screens/ticket_age.h admin/screens/ticket_age.cpp
    admin/screens/new_order_arrivals.h admin/screens/new_order_arrivals.cpp
)

# C++ types the views use (registered in the QML module).
set(TAVELO_QML_SOURCES
    admin/new_order_sound.h admin/new_order_sound.cpp
    admin/screens/food_item_list_model.h admin/screens/food_item_list_model.cpp
    admin/screens/admin_menu_screen.h admin/screens/admin_menu_screen.cpp
    admin/screens/item_editor.h admin/screens/item_editor.cpp
    admin/screens/order_list_model.h admin/screens/order_list_model.cpp admin/screens/admin_home_screen.h admin/screens/admin_home_screen.cpp
)

set(TAVELO_QML_FILES
    admin/components/AppButton.qml
    admin/components/IconButton.qml
    admin/components/AppDialog.qml
    admin/components/StateSwitch.qml
    admin/screens/menu/MenuItemCard.qml
    admin/screens/menu/ItemEditorDialog.qml
    admin/screens/menu/DeleteItemDialog.qml
    admin/screens/orders/OrderTicket.qml admin/screens/orders/ConnectionBanner.qml admin/screens/orders/TicketButton.qml admin/screens/orders/OrderDetailsDialog.qml admin/screens/orders/DetailRow.qml
    admin/screens/orders/RejectOrderDialog.qml
)
include(${CMAKE_CURRENT_LIST_DIR}/admin/screens/records/sources.cmake)
