import QtQuick

Item {
    objectName: "adminMenuScreen"
}
