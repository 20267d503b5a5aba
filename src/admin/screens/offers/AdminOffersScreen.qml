import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import TaveloAdmin

// The offers page: the banner link with save, refresh and delete, and its preview.
Item {
    id: page
    objectName: "adminOffersScreen"

    readonly property AdminOffersScreenState state: offersState

    AdminOffersScreenState { id: offersState }

    Item {
        id: card
        objectName: "offersCard"
        // At the top, so the buttons stay put when the preview comes and goes.
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(560, page.width)
        height: content.implicitHeight + 48

        // Soft shadow, 4 down; its colour gives the look of the 12-pixel blur of black at 8 % it
        // replaces (measured on screen).
        SoftShadow {
            anchors.fill: cardBackground
            anchors.topMargin: 4
            anchors.bottomMargin: -4
            radius: cardBackground.radius
            blur: 5
            color: Theme.alpha(Theme.shadowBase, 0.09)
        }
        Rectangle {
            id: cardBackground
            anchors.fill: parent
            radius: 16
            color: Theme.surface
        }

        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 24
            spacing: 16

            Text {
                id: title
                objectName: "offersTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: "رابط العروض"
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.text
            }

            TextField {
                id: field
                objectName: "linkField"
                Layout.fillWidth: true
                text: offersState.link
                onTextEdited: offersState.link = text
                // The mark makes the line right to left, so the address is read first, then
                // "أو رابط صفحة"; without it the Latin address sets the direction.
                placeholderText: "\u200Fhttps://example.com/offers-banner.png أو رابط صفحة"
                horizontalAlignment: TextInput.AlignLeft
                selectByMouse: true
                leftPadding: 14
                rightPadding: 14
                topPadding: 14
                bottomPadding: 14
                Accessible.name: title.text
                Accessible.description: "https://example.com/offers-banner.png أو رابط صفحة"
                background: Rectangle {
                    implicitHeight: 52
                    radius: 8
                    color: Theme.transparent
                    border.width: field.activeFocus ? 2 : 1
                    border.color: field.activeFocus ? Theme.primary : Theme.black54
                }
            }

            // Wraps in a narrow window rather than run out of the card.
            Flow {
                Layout.fillWidth: true
                spacing: 12
                AppButton {
                    objectName: "saveButton"
                    text: "حفظ"
                    enabled: !offersState.busy
                    onClicked: offersState.save()
                }
                AppButton {
                    objectName: "refreshButton"
                    text: "تحديث"
                    outlined: true
                    enabled: !offersState.busy
                    onClicked: offersState.refresh()
                }
                AppButton {
                    objectName: "deleteButton"
                    text: "حذف"
                    outlined: true
                    enabled: !offersState.busy
                    onClicked: offersState.remove()
                }
            }

            OffersPreview {
                objectName: "offersPreview"
                Layout.fillWidth: true
                kind: offersState.previewKind
                text: offersState.previewText
            }
        }
    }
}
