#include "admin_offers_screen.h"

#include "admin/services/app_context.h"
#include "admin/services/notices.h"
#include "core/async.h"
#include "core/repos/offers_repository.h"
#include "platform/console.h"

#include <QPointer>
#include <QQmlEngine>

namespace tavelo {

namespace {
constexpr int kNoticeMs = 1000;
} // namespace

AdminOffersScreenState::AdminOffersScreenState(QObject* parent) : QObject(parent) {}

AdminOffersScreenState::AdminOffersScreenState(AppContext& context, QObject* parent) : QObject(parent)
{
    setUp(context);
}

void AdminOffersScreenState::classBegin()
{
    if (m_context)
        return;
    if (AppContext* context = AppContext::of(qmlEngine(this)))
        setUp(*context);
    else
        Console::writeLine(QStringLiteral("❌ The offers page has no context: its engine was never attached"));
}

void AdminOffersScreenState::setUp(AppContext& context)
{
    m_context = &context;
    m_repository = context.offersRepository();
    launch(_load());
}

void AdminOffersScreenState::setLink(const QString& link)
{
    if (link == m_link)
        return;
    m_link = link;
    emit linkChanged();
}

void AdminOffersScreenState::setBusy(bool busy)
{
    m_busy = busy;
    emit busyChanged();
    redraw();
}

void AdminOffersScreenState::redraw()
{
    const QString text = m_link.trimmed();
    const PreviewKind kind = previewKindOf(text);
    if (kind == m_previewKind && text == m_previewText)
        return;
    m_previewKind = kind;
    m_previewText = text;
    emit previewChanged();
}

AdminOffersScreenState::PreviewKind AdminOffersScreenState::previewKindOf(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return NoPreview;
    const QString lower = trimmed.toLower();
    for (const char* extension : {".png", ".jpg", ".jpeg", ".webp"})
        if (lower.endsWith(QLatin1String(extension)))
            return PicturePreview;
    return TextPreview;
}

void AdminOffersScreenState::save()
{
    if (!m_busy)
        launch(_save());
}

void AdminOffersScreenState::refresh()
{
    if (!m_busy)
        launch(_load());
}

void AdminOffersScreenState::remove()
{
    if (!m_busy)
        launch(_delete());
}

// After every co_await: the page may have been discarded meanwhile, and then nothing of it is
// touched and no notice is shown.

QCoro::Task<void> AdminOffersScreenState::_load()
{
    QPointer<AdminOffersScreenState> self(this);
    setBusy(true);
    // Held by this call: the page may go while it waits.
    const std::shared_ptr<OffersRepository> repository = m_repository;
    const std::optional<QString> stored = co_await repository->getLink();
    if (!self)
        co_return;
    setLink(stored.value_or(QString()));
    setBusy(false);
}

// A write that did not take shows its failure, and the field keeps what it had: after a failed
// delete the link is still stored, so it stays in the field.

QCoro::Task<void> AdminOffersScreenState::_save()
{
    QPointer<AdminOffersScreenState> self(this);
    setBusy(true);
    // Held by this call: the page may go while it waits.
    const std::shared_ptr<OffersRepository> repository = m_repository;
    std::exception_ptr error;
    try {
        co_await repository->setLink(m_link.trimmed());
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        Console::writeLine(QStringLiteral("❌ Error saving offers link: ") + errorText(error));
    if (!self)
        co_return;
    setBusy(false);
    m_context->notices().show(error ? QStringLiteral("تعذر الحفظ") : QStringLiteral("تم الحفظ"), kNoticeMs);
}

QCoro::Task<void> AdminOffersScreenState::_delete()
{
    QPointer<AdminOffersScreenState> self(this);
    setBusy(true);
    // Held by this call: the page may go while it waits.
    const std::shared_ptr<OffersRepository> repository = m_repository;
    std::exception_ptr error;
    try {
        co_await repository->deleteLink();
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        Console::writeLine(QStringLiteral("❌ Error deleting offers link: ") + errorText(error));
    if (!self)
        co_return;
    if (!error)
        setLink(QString());
    setBusy(false);
    m_context->notices().show(error ? QStringLiteral("تعذر الحذف") : QStringLiteral("تم الحذف"), kNoticeMs);
}

} // namespace tavelo
