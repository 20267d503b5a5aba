/*
 * Holds the form of one menu item dialog and carries out its save and its picture upload. forEdit
 * fills the fields from an existing item, which also makes the editor an edit one; forAdd leaves
 * them empty and takes its category from the page. save runs saveEdit or saveNew, which both put
 * the change on the page before the repository answers; upload stores a picked file in the picture
 * bucket and puts its public address in the field. m_open tells whether a result should still
 * reach the dialog.
 */
#include "item_editor.h"

#include "admin/notices.h"
#include "admin/screens/admin_menu_screen.h"
#include "admin/screens/menu_categories.h"
#include "core/async.h"
#include "core/supabase_client.h"
#include "models/amount_text.h"
#include "platform/platform.h"
#include "supabase/client.h"
#include "supabase/storage_bucket.h"

#include <QFileInfo>

namespace tavelo {

namespace {
const QString kBucket = QStringLiteral("food-images");
const QString kSaveFailed = QStringLiteral("تعذر حفظ التغيير");
constexpr int kNoticeMs = 4000;

// Only ASCII letters, digits and the listed punctuation pass; every other character, any non-ASCII
// letter included, is refused.
bool allowedInObjectKey(char32_t c)
{
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'))
        return true;
    return std::u32string_view(U"_/!.*'() &$=@;:+,?-").find(c) != std::u32string_view::npos;
}
QString pictureFilterLabel()
{
    return QStringLiteral("Images (*.bmp,*.gif,*.jpeg,*.jpg,*.png)");
}

QStringList pictureFilterPatterns()
{
    return QStringLiteral("*.bmp;*.gif;*.jpeg;*.jpg;*.png").split(u';');
}
} // namespace

// Iterating by code point makes a character outside the basic plane one "_" rather than two.
// Example: millis 1700 and "my pic.png" give "items/1700_my_pic.png".
QString pictureObjectPath(qint64 millis, const QString& fileName)
{
    QString name;
    for (const char32_t c : fileName.toStdU32String())
        name += c == U' ' || !allowedInObjectKey(c) ? QStringLiteral("_") : QString::fromUcs4(&c, 1);
    return QStringLiteral("items/%1_%2").arg(QString::number(millis), name);
}

ItemEditor::ItemEditor(AdminMenuScreenState* page) : QObject(page), m_page(page) {}

ItemEditor* ItemEditor::forEdit(AdminMenuScreenState* page, const FoodItem& item)
{
    auto* editor = new ItemEditor(page);
    editor->m_original = item;
    editor->m_name = item.name();
    editor->m_priceText = realText(item.price());
    editor->m_description = item.description();
    editor->m_imageUrl = item.imageUrl();
    editor->m_available = item.isAvailable();
    return editor;
}

ItemEditor* ItemEditor::forAdd(AdminMenuScreenState* page)
{
    return new ItemEditor(page);
}

QString ItemEditor::title() const
{
    return isAdd() ? QStringLiteral("إضافة صنف جديد") : QStringLiteral("تعديل الصنف");
}

QString ItemEditor::category() const
{
    // An edit dialog keeps its item's category; an add dialog reads the page's selection, empty
    // once the page is gone.
    if (m_original)
        return m_original->category();
    return m_page ? m_page->selectedCategory() : QString();
}

void ItemEditor::setCategory(const QString& key)
{
    // Only an add dialog changes the category, and it emits only when the page exists and the key
    // differs, so setting the same key twice emits once.
    if (isAdd() && m_page && key != m_page->selectedCategory()) {
        m_page->setSelectedCategory(key);
        emit categoryChanged();
    }
}

QVariantList ItemEditor::categories() const
{
    return menuCategoriesForQml();
}

double ItemEditor::parsedPrice() const
{
    // Example: "12.5" gives 12.5; unreadable text gives the original price when editing and 0 when
    // adding.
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
    // Clears the flag only, with no signal: tasks in flight check it before touching the dialog.
    m_open = false;
}

void ItemEditor::finishWithClose()
{
    m_open = false;
    emit closeRequested();
}

void ItemEditor::save()
{
    // Each call launches its own task; nothing stops two saves from running at once.
    launch(isAdd() ? saveNew() : saveEdit());
}

void ItemEditor::pickAndUpload()
{
    launch(upload());
}

// The dialog may close and the page may go away while a request runs: both are held weakly and
// checked after every co_await.

QCoro::Task<void> ItemEditor::saveEdit()
{
    QPointer<ItemEditor> self(this);
    QPointer<AdminMenuScreenState> page = m_page;
    const FoodItem original = *m_original;
    const FoodItem changed = original.copyWith({.name = m_name,
                                                .price = parsedPrice(),
                                                .description = m_description,
                                                .imageUrl = m_imageUrl,
                                                .isAvailable = m_available});
    // The change is shown on the page before the request, so the page reflects it even if the
    // request later fails.
    if (page)
        page->replaceEntry(changed);

    const FoodRepository repository;
    const bool saved = co_await repository.update(changed);
    if (saved) {
        // Success closes the dialog and reloads the page's category only if the editor still
        // exists and is open; a closed dialog gets no reload.
        if (self && m_open) {
            finishWithClose();
            if (page)
                co_await page->_loadCategory();
        }
        co_return;
    }
    // On failure the page's entry goes back to the original even when the dialog is closed; the
    // notice appears only while it is open.
    if (page)
        page->replaceEntry(original);
    if (self && m_open)
        Notices::instance()->show(kSaveFailed, kNoticeMs);
}

QCoro::Task<void> ItemEditor::saveNew()
{
    QPointer<ItemEditor> self(this);
    QPointer<AdminMenuScreenState> page = m_page;
    if (!page)
        co_return;
    // The id is the current time in milliseconds, as text.
    const FoodItem item(QString::number(Platform::clock().nowMs()), m_name, parsedPrice(), m_description,
                        m_imageUrl, page->selectedCategory(), m_available);
    page->appendEntry(item);

    const FoodRepository repository;
    co_await repository.add(item); // a failure leaves the dialog open and goes to the error report
    // This reload runs even after the dialog closed, replacing the appended entry with what the
    // backend returned.
    if (page)
        co_await page->_loadCategory();
    if (self && m_open)
        finishWithClose();
}

QCoro::Task<void> ItemEditor::upload()
{
    QPointer<ItemEditor> self(this);
    const QString file =
        co_await Platform::filePicker().pickOpenFile(pictureFilterLabel(), pictureFilterPatterns());
    if (!self || file.isEmpty())
        co_return;

    // The service client is preferred; with neither client the upload ends quietly and busy is
    // never set.
    auto client = SupabaseManager::serviceClient();
    if (!client)
        client = SupabaseManager::client();
    if (!client)
        co_return;

    const QString path = pictureObjectPath(Platform::clock().nowMs(), QFileInfo(file).fileName());
    setBusy(true);
    std::exception_ptr failure;
    // The failure is held so busy is cleared before it is rethrown.
    try {
        const supabase::StorageBucket bucket = client->storage(kBucket);
        co_await bucket.uploadFile(path, file);
        const QString address = bucket.publicUrl(path);
        // The upload may finish after the editor is gone; the address is written only if it still
        // exists.
        if (self) {
            m_imageUrl = address;
            emit imageUrlChanged();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        setBusy(false);
    // The field keeps its text; the failure goes on to the report of uncaught errors.
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace tavelo
