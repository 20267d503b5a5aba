pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import TaveloAdmin

// The figures of the chosen period above the records: completed, cancelled, revenue, each type
// with its count and revenue, and the orders per hour (one day) or per day as stacked bars
// coloured by type. The chart reads as text to a screen reader; each bar has its own name.
Rectangle {
    id: panel

    required property var summary
    readonly property var kindColours: ({ delivery: Theme.blue, takeaway: Theme.orange, dinein: Theme.primary,
                                          unknown: Theme.lightGrey })

    radius: 16
    color: Theme.surface
    implicitHeight: content.implicitHeight + 24

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        Flow {
            Layout.fillWidth: true
            spacing: 20
            Repeater {
                model: [
                    { name: "completedFigure", label: "مكتملة", value: panel.summary.completedText },
                    { name: "cancelledFigure", label: "ملغاة", value: panel.summary.cancelledText },
                    { name: "revenueFigure", label: "الإيرادات", value: panel.summary.revenueText }
                ]
                Column {
                    required property var modelData
                    objectName: modelData.name
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.label + ": " + modelData.value
                    Text { text: parent.modelData.label; font.pixelSize: 12; color: Theme.grey }
                    Text {
                        objectName: "value"
                        text: parent.modelData.value
                        font.pixelSize: 18
                        font.bold: true
                        color: Theme.text
                    }
                }
            }
            Repeater {
                model: panel.summary.kinds
                Column {
                    id: kindFigure
                    required property var modelData
                    objectName: "kindFigure_" + modelData.kind
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.label + ": " + modelData.count + "، " + modelData.revenue
                    Row {
                        spacing: 6
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 10; height: 10; radius: 5
                            color: panel.kindColours[kindFigure.modelData.kind]
                        }
                        Text { text: kindFigure.modelData.label; font.pixelSize: 12; color: Theme.grey }
                    }
                    Text {
                        objectName: "value"
                        text: kindFigure.modelData.count + " · " + kindFigure.modelData.revenue
                        font.pixelSize: 14
                        font.bold: true
                        color: Theme.text
                    }
                }
            }
        }

        Text {
            objectName: "summaryFailedText"
            Layout.fillWidth: true
            visible: panel.summary.failed
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            text: "تعذر حساب الملخص: " + panel.summary.reason
            font.pixelSize: 12
            color: Theme.red
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // The bars. Left to right in time whatever the page's direction, as a time axis reads.
        Item {
            id: chart
            objectName: "ordersChart"
            Layout.fillWidth: true
            Layout.preferredHeight: 110
            visible: !panel.summary.failed && bars.count > 0
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
            Accessible.role: Accessible.Chart
            Accessible.name: panel.summary.hourly ? "مخطط الطلبات حسب الساعة" : "مخطط الطلبات حسب اليوم"
            Accessible.description: panel.summary.description

            Row {
                id: barRow
                anchors.fill: parent
                anchors.bottomMargin: 16
                spacing: 2
                readonly property real barWidth: Math.max(2, (width - spacing * (bars.count - 1)) / Math.max(1, bars.count))
                Repeater {
                    id: bars
                    model: panel.summary.bars
                    Item {
                        id: bar
                        required property var modelData
                        required property int index
                        objectName: "bar" + index
                        width: barRow.barWidth
                        height: barRow.height
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.name
                        Column {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            Repeater {
                                model: ["unknown", "dinein", "takeaway", "delivery"]
                                Rectangle {
                                    required property string modelData
                                    width: parent.width
                                    height: panel.summary.highest > 0
                                            ? barRow.height * bar.modelData[modelData] / panel.summary.highest : 0
                                    color: panel.kindColours[modelData]
                                }
                            }
                        }
                        Text {
                            anchors.top: parent.bottom
                            anchors.horizontalCenter: parent.horizontalCenter
                            // Every few labels, so they never overlap.
                            visible: bar.index % Math.max(1, Math.ceil(bars.count / Math.max(1, chart.width / 44))) === 0
                            text: bar.modelData.label
                            font.pixelSize: 10
                            color: Theme.grey
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
