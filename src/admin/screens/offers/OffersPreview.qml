import QtQuick
import TaveloAdmin

// The preview under the offers buttons: nothing, the picture in a 16:9 frame with rounded
// corners (the text instead when it cannot be fetched), or the text in weight 600.
Item {
    id: preview

    property int kind: AdminOffersScreenState.NoPreview
    property string text

    readonly property bool showsPicture: kind === AdminOffersScreenState.PicturePreview
                                         && picture.status !== Image.Error
    readonly property bool showsText: kind === AdminOffersScreenState.TextPreview
                                      || (kind === AdminOffersScreenState.PicturePreview && picture.status === Image.Error)

    implicitHeight: kind === AdminOffersScreenState.NoPreview ? 0
                    : showsPicture ? width * 9 / 16 : label.implicitHeight

    Item {
        id: frame
        objectName: "previewFrame"
        anchors.left: parent.left
        anchors.right: parent.right
        height: width * 9 / 16
        visible: preview.showsPicture
        Accessible.role: Accessible.Graphic
        Accessible.name: "معاينة العرض"
        Accessible.ignored: !visible

        Image {
            id: picture
            objectName: "previewPicture"
            anchors.fill: parent
            source: preview.kind === AdminOffersScreenState.PicturePreview ? preview.text : ""
            // Kept at twice the widest frame once decoded, whatever the outside picture's own
            // size (its download and its decoding have ceilings of their own).
            sourceSize.width: 1024
            sourceSize.height: 576
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        // The preview lies on the offers card.
        PictureCorners {
            anchors.fill: parent
            radius: 12
            background: Theme.surface
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Theme.black12
            visible: picture.status === Image.Loading
        }
    }

    Text {
        id: label
        objectName: "previewText"
        anchors.left: parent.left
        anchors.right: parent.right
        visible: preview.showsText
        text: preview.text
        wrapMode: Text.WrapAnywhere
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: 14
        font.weight: preview.kind === AdminOffersScreenState.TextPreview ? Font.DemiBold : Font.Normal
        color: Theme.text
        Accessible.ignored: !visible
    }
}
