import QtQuick

Item {
    objectName: "adminHomeScreen"
}
