import QtQuick

Item {
    objectName: "adminRecordsScreen"
}
