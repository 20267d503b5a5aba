/*
 * Backs one add or edit dialog of the menu. forEdit fills the fields from an existing item and
 * keeps that item as the original; forAdd sets only the category, and having no original is what
 * makes the editor an add dialog. save builds an item from the fields and emits saving before the
 * backend call. It then emits saved, added or refused, and asks the dialog to close only while it
 * is still open. pickAndUpload picks a file, checks its size, uploads it with busy set, and puts
 * the returned address in imageUrl.
 */
#include "item_editor.h"

#include "admin/screens/menu/menu_categories.h"
#include "admin/services/app_context.h"
#include "admin/services/notices.h"
#include "core/async.h"
#include "core/repos/food_repository.h"
#include "core/repos/picture_repository.h"
#include "models/amount_text.h"
#include "models/picture_path.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_picker.h"
#include "supabase/backend_error.h"

#include <QFileInfo>
#include <QPointer>

namespace tavelo {

namespace {
const QString kSaveFailed = QStringLiteral("تعذر حفظ التغيير");
constexpr int kNoticeMs = 4000;

QString pictureFilterLabel()
{
    return QStringLiteral("Images (*.bmp,*.gif,*.jpeg,*.jpg,*.png)");
}

// The same five extensions as the label, split on ';' into the list of patterns the file picker
// filters by.
QStringList pictureFilterPatterns()
{
    return QStringLiteral("*.bmp;*.gif;*.jpeg;*.jpg;*.png").split(u';');
}

// What staff read when the bucket refuses a picture: its kind, its size, or the reason given.
QString pictureRefusal(int status, const QString& message)
{
    if (status == 415)
        return QStringLiteral(
            "تعذر رفع الصورة: نوع الملف غير مقبول، اختر صورة JPEG أو PNG أو WebP أو GIF أو BMP");
    if (status == 413)
        return QStringLiteral("تعذر رفع الصورة: حجمها أكبر من 10 ميغابايت");
    if (status == 409)
        return QStringLiteral("تعذر رفع الصورة: يوجد ملف بالاسم نفسه، حاول مرة أخرى");
    // Any other status appends the backend's own message to the common prefix.
    return QStringLiteral("تعذر رفع الصورة: ") + message;
}
} // namespace

ItemEditor::ItemEditor(QObject* owner, AppContext& context, std::shared_ptr<FoodRepository> menu)
    : QObject(owner), m_context(context), m_menu(std::move(menu)), m_pictures(context.pictureRepository())
{
}

ItemEditor* ItemEditor::forEdit(QObject* owner, AppContext& context, std::shared_ptr<FoodRepository> menu,
                                const FoodItem& item)
{
    auto* editor = new ItemEditor(owner, context, std::move(menu));
    // Setting m_original makes isAdd false; it also supplies the price fallback and the entry that
    // refused restores.
    editor->m_original = item;
    editor->m_category = item.category();
    editor->m_name = item.name();
    editor->m_priceText = realText(item.price());
    editor->m_description = item.description();
    editor->m_imageUrl = item.imageUrl();
    editor->m_available = item.isAvailable();
    return editor;
}

ItemEditor* ItemEditor::forAdd(QObject* owner, AppContext& context, std::shared_ptr<FoodRepository> menu,
                               const QString& category)
{
    auto* editor = new ItemEditor(owner, context, std::move(menu));
    editor->m_category = category;
    return editor;
}

QString ItemEditor::title() const
{
    return isAdd() ? QStringLiteral("إضافة صنف جديد") : QStringLiteral("تعديل الصنف");
}

void ItemEditor::setCategory(const QString& key)
{
    // An edit keeps its item's category: a new key is ignored unless the dialog adds.
    if (isAdd() && key != m_category) {
        m_category = key;
        emit categoryChanged();
    }
}

QVariantList ItemEditor::categories() const
{
    return menuCategoriesForQml();
}

double ItemEditor::parsedPrice() const
{
    // Text that does not parse falls back: editing an item priced 5000 with "abc" typed saves
    // 5000, while an add saves 0.
    if (const auto price = parseDecimal(m_priceText))
        return *price;
    return m_original ? m_original->price() : 0.0;
}

void ItemEditor::setBusy(bool busy)
{
    if (busy != m_busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

void ItemEditor::close()
{
    // Emits nothing, unlike finishWithClose; it only stops later results from closing the dialog
    // or showing a notice.
    m_open = false;
}

void ItemEditor::finishWithClose()
{
    // Cleared before the signal, so anything reacting to closeRequested already sees the editor as
    // closed.
    m_open = false;
    emit closeRequested();
}

void ItemEditor::save()
{
    launch(isAdd() ? saveNew() : saveEdit());
}

void ItemEditor::pickAndUpload()
{
    launch(upload());
}

// The dialog may close and the page (with this editor) may go away while a request runs:
// after every co_await, nothing is touched or emitted unless the editor still exists.

QCoro::Task<void> ItemEditor::saveEdit()
{
    QPointer<ItemEditor> self(this);
    const FoodItem original = *m_original;
    const FoodItem changed = original.copyWith({.name = m_name,
                                                .price = parsedPrice(),
                                                .description = m_description,
                                                .imageUrl = m_imageUrl,
                                                .isAvailable = m_available});
    emit saving(changed, false);

    // Local copies keep the repository alive and the context reachable through the await, even if
    // the editor and its page are destroyed.
    const std::shared_ptr<FoodRepository> menu = m_menu;
    AppContext& context = m_context;
    const bool stored = co_await menu->update(changed);
    if (!self)
        co_return;
    if (stored) {
        if (m_open)
            finishWithClose();
        emit saved(changed);
        co_return;
    }
    // A slot reacting to refused may discard the editor, so self is checked again before the
    // notice.
    emit refused(original);
    if (self && m_open)
        context.notices().show(kSaveFailed, kNoticeMs);
}

QCoro::Task<void> ItemEditor::saveNew()
{
    QPointer<ItemEditor> self(this);
    // The new id is the clock's milliseconds as text; for example, 123456 ms gives "123456".
    const FoodItem item(QString::number(m_context.clock().nowMs()), m_name, parsedPrice(), m_description,
                        m_imageUrl, m_category, m_available);
    emit saving(item, true);

    const std::shared_ptr<FoodRepository> menu = m_menu;
    co_await menu->add(item); // a failure leaves the dialog open and goes to the error report
    if (!self)
        co_return;
    emit added(item);
    if (self && m_open)
        finishWithClose();
}

QCoro::Task<void> ItemEditor::upload()
{
    QPointer<ItemEditor> self(this);
    AppContext& context = m_context;
    const std::shared_ptr<PictureRepository> pictures = m_pictures;
    const QString file =
        co_await context.filePicker().pickOpenFile(pictureFilterLabel(), pictureFilterPatterns());
    // An empty path means the picker was dismissed.
    if (!self || file.isEmpty())
        co_return;

    // Refused here rather than after sending megabytes the bucket would turn away.
    if (QFileInfo(file).size() > kMaxPictureBytes) {
        const QString text = pictureRefusal(413, QString());
        Console::writeLine(QStringLiteral("❌ ") + text);
        context.notices().show(text, kNoticeMs);
        co_return;
    }
    // The stored name combines the current time with the file's own name.
    const QString path = pictureObjectPath(context.clock().nowMs(), QFileInfo(file).fileName());
    setBusy(true);
    std::optional<supabase::BackendError> refused;
    std::exception_ptr failure;
    try {
        const QString address = co_await pictures->upload(path, file);
        // An empty address leaves the field unchanged.
        if (self && !address.isEmpty()) {
            m_imageUrl = address;
            emit imageUrlChanged();
        }
    } catch (const supabase::BackendError& e) {
        refused = e;
    } catch (...) {
        failure = std::current_exception();
    }
    // Busy is cleared before any error is shown or rethrown, so a failure never leaves the dialog
    // busy; the notice goes through the copied context, so it still shows if the editor is gone.
    if (self)
        setBusy(false);
    // The field keeps its text; staff are told why.
    if (refused) {
        const QString text = pictureRefusal(refused->status(), refused->message());
        Console::writeLine(QStringLiteral("❌ ") + text + QStringLiteral(" (") + refused->toString() + u')');
        context.notices().show(text, kNoticeMs);
    }
    // Errors other than backend refusals propagate out of the task.
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace tavelo
