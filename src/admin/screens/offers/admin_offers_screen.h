#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace tavelo {

class AppContext;
class OffersRepository;

// State of the offers page: the link field, the busy flag and the preview. The preview follows
// the field only when a load, save or delete starts or ends, not while staff type.
class AdminOffersScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY linkChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(PreviewKind previewKind READ previewKind NOTIFY previewChanged)
    Q_PROPERTY(QString previewText READ previewText NOTIFY previewChanged)
public:
    enum PreviewKind {
        NoPreview,      // empty field
        PicturePreview, // .png .jpg .jpeg .webp, any letter case: the picture, the text if it fails
        TextPreview,    // anything else: the text
    };
    Q_ENUM(PreviewKind)

    // Starts loading the stored link.
    // Made by the view: it takes its engine's context when it is set up (classBegin).
    explicit AdminOffersScreenState(QObject* parent = nullptr);
    // Starts reading the link.
    explicit AdminOffersScreenState(AppContext& context, QObject* parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    QString link() const { return m_link; }
    void setLink(const QString& link);
    bool busy() const { return m_busy; }
    PreviewKind previewKind() const { return m_previewKind; }
    QString previewText() const { return m_previewText; }

    static PreviewKind previewKindOf(const QString& text);

    // The buttons. Nothing happens while busy.
    Q_INVOKABLE void save();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void remove();

    QCoro::Task<void> _load();
    QCoro::Task<void> _save();
    QCoro::Task<void> _delete();

signals:
    void linkChanged();
    void busyChanged();
    void previewChanged();

private:
    void setUp(AppContext& context);
    void setBusy(bool busy);
    void redraw();

    AppContext* m_context = nullptr;
    std::shared_ptr<OffersRepository> m_repository;
    QString m_link;
    bool m_busy = false;
    PreviewKind m_previewKind = NoPreview;
    QString m_previewText;
};

} // namespace tavelo
