import QtQuick
import QtQuick.Layouts
import TaveloAdmin

// One menu item as a list row: picture, name and price, availability switch, edit and delete.
Rectangle {
    id: card

    // Filled from the model's roles when used as a delegate.
    required property string itemId
    required property string name
    required property string priceText
    required property string imageUrl
    required property bool available

    signal availabilityToggled(bool value)
    signal editRequested
    signal deleteRequested

    // Too narrow for one row: the switch and the buttons go under the name.
    readonly property bool narrow: width < 360

    implicitHeight: narrow ? row.implicitHeight + 24 : 80
    radius: 12
    Accessible.role: Accessible.ListItem
    Accessible.name: name + "، " + priceText
    color: Theme.surface
    border.width: 1
    border.color: Theme.cardBorder

    GridLayout {
        id: row
        anchors.fill: parent
        anchors.margins: card.narrow ? 12 : 0
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        columns: card.narrow ? 2 : 3
        columnSpacing: 14
        rowSpacing: 8

        Item {
            objectName: "picture"
            Layout.preferredWidth: 56
            Layout.preferredHeight: 56

            Image {
                id: picture
                objectName: "pictureImage"
                anchors.fill: parent
                source: card.imageUrl
                sourceSize.width: 112
                sourceSize.height: 112
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                visible: status === Image.Ready
            }
            PictureCorners {
                anchors.fill: parent
                radius: 8
                background: card.color
                visible: picture.status === Image.Ready
            }
            // No address, or a picture that cannot be loaded.
            Rectangle {
                objectName: "brokenPicture"
                anchors.fill: parent
                radius: 8
                color: Theme.black12
                visible: picture.status !== Image.Ready
                Icon {
                    objectName: "brokenIcon"
                    anchors.centerIn: parent
                    name: "broken_image"
                    size: 24
                    color: Theme.black54
                    visible: picture.status === Image.Error || card.imageUrl === ""
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                objectName: "itemName"
                Layout.fillWidth: true
                text: card.name
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.textOnSurface
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                Accessible.ignored: true // part of the card's name
            }
            Text {
                objectName: "itemPrice"
                Layout.fillWidth: true
                text: card.priceText
                font.pixelSize: 14
                color: Theme.grey
                horizontalAlignment: Text.AlignLeft
                Accessible.ignored: true // part of the card's name
            }
        }

        RowLayout {
            Layout.columnSpan: card.narrow ? 2 : 1
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            spacing: 14
            StateSwitch {
                objectName: "availability"
                value: card.available
                onRequested: value => card.availabilityToggled(value)
                Accessible.name: "متاح: " + card.name
            }
            IconButton {
                objectName: "editButton"
                iconName: "edit"
                Accessible.name: "تعديل " + card.name
                onClicked: card.editRequested()
            }
            IconButton {
                objectName: "deleteButton"
                iconName: "delete"
                iconColor: Theme.error
                Accessible.name: "حذف " + card.name
                onClicked: card.deleteRequested()
            }
        }
    }
}
