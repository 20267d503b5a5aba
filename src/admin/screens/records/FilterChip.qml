import QtQuick
import TaveloAdmin

// One choice of a filter: filled when chosen, outlined otherwise. A screen reader sees a
// checkable button; its press and toggle both choose it, as a click does.
AppButton {
    id: chip

    property bool chosen: false

    implicitHeight: 34
    outlined: !chosen
    Accessible.checkable: true
    Accessible.checked: chosen
    Accessible.onToggleAction: if (enabled) chip.clicked()
}
