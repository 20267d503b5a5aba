# The order records and offers pages with their repositories (included by app_sources.cmake).
target_sources(tavelo_admin_lib PRIVATE
    core/repos/offers_repository.h core/repos/offers_repository.cpp
    admin/screens/records/record_texts.h admin/screens/records/record_texts.cpp
)
list(APPEND TAVELO_QML_SOURCES
    admin/screens/records/record_list_model.h admin/screens/records/record_list_model.cpp
    admin/screens/admin_records_screen.h admin/screens/admin_records_screen.cpp
    admin/screens/admin_offers_screen.h admin/screens/admin_offers_screen.cpp
)
list(APPEND TAVELO_QML_FILES
    admin/screens/records/CardShadow.qml
    admin/screens/records/StatusBadge.qml
    admin/screens/records/RecordCard.qml
    admin/screens/records/RecordsTable.qml
    admin/screens/records/RecordsTableRow.qml
    admin/screens/records/OffersPreview.qml
)
# The generated type registration includes headers by file name only.
target_include_directories(tavelo_admin_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR})
