import QtQuick

Item {
    objectName: "adminOffersScreen"
}
