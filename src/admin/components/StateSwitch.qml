import QtQuick
import QtQuick.Controls

// A switch that shows a stored value and asks for a change instead of keeping its own state.
// A click, the keyboard and the accessibility actions all end in `requested` (Qt's toggle(),
// which the accessibility Toggle action calls, moves the knob without emitting `toggled`), and
// the knob is bound to `value` again at once, so it never shows what is not stored.
Switch {
    id: control

    property bool value
    signal requested(bool value)

    checked: value
    onCheckedChanged: {
        if (checked === value)
            return;
        const wanted = checked;
        checked = Qt.binding(() => control.value);
        control.requested(wanted);
    }
}
