#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace tavelo {

// Staff's choice to mute the new-order chime, for the whole window: the speaker button in the
// top bar changes it, the orders page reads it. Read from the settings store when first asked
// (at start, when the top bar is built), written there on every change.
class NewOrderSound : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
public:
    // The views' setting: their engine's context's.
    static NewOrderSound* create(QQmlEngine* engine, QJSEngine*);

    bool muted() const { return m_muted; }
    // Stores the choice first; a store that cannot be written keeps the old one, so what the
    // button shows is what the next start reads.
    void setMuted(bool muted);
    Q_INVOKABLE void toggle() { setMuted(!m_muted); }

signals:
    void mutedChanged();

private:
    // Made by the context only (see Account).
    friend class AppContext;
    NewOrderSound();
    bool m_muted = false;
};

} // namespace tavelo
