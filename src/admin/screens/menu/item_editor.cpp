#include "item_editor.h"

#include "admin/screens/menu/menu_categories.h"
#include "admin/services/notices.h"
#include "core/async.h"
#include "core/repos/food_repository.h"
#include "core/repos/picture_repository.h"
#include "models/amount_text.h"
#include "models/picture_path.h"
#include "platform/platform.h"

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

QStringList pictureFilterPatterns()
{
    return QStringLiteral("*.bmp;*.gif;*.jpeg;*.jpg;*.png").split(u';');
}
} // namespace

ItemEditor::ItemEditor(QObject* owner) : QObject(owner) {}

ItemEditor* ItemEditor::forEdit(QObject* owner, const FoodItem& item)
{
    auto* editor = new ItemEditor(owner);
    editor->m_original = item;
    editor->m_category = item.category();
    editor->m_name = item.name();
    editor->m_priceText = realText(item.price());
    editor->m_description = item.description();
    editor->m_imageUrl = item.imageUrl();
    editor->m_available = item.isAvailable();
    return editor;
}

ItemEditor* ItemEditor::forAdd(QObject* owner, const QString& category)
{
    auto* editor = new ItemEditor(owner);
    editor->m_category = category;
    return editor;
}

QString ItemEditor::title() const
{
    return isAdd() ? QStringLiteral("إضافة صنف جديد") : QStringLiteral("تعديل الصنف");
}

void ItemEditor::setCategory(const QString& key)
{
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
    m_open = false;
}

void ItemEditor::finishWithClose()
{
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

    const FoodRepository repository;
    const bool stored = co_await repository.update(changed);
    if (!self)
        co_return;
    if (stored) {
        if (m_open)
            finishWithClose();
        emit saved(changed);
        co_return;
    }
    emit refused(original);
    if (self && m_open)
        Notices::instance()->show(kSaveFailed, kNoticeMs);
}

QCoro::Task<void> ItemEditor::saveNew()
{
    QPointer<ItemEditor> self(this);
    const FoodItem item(QString::number(Platform::clock().nowMs()), m_name, parsedPrice(), m_description,
                        m_imageUrl, m_category, m_available);
    emit saving(item, true);

    const FoodRepository repository;
    co_await repository.add(item); // a failure leaves the dialog open and goes to the error report
    if (!self)
        co_return;
    emit added(item);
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

    const QString path = pictureObjectPath(Platform::clock().nowMs(), QFileInfo(file).fileName());
    setBusy(true);
    std::exception_ptr failure;
    try {
        const PictureRepository pictures;
        const QString address = co_await pictures.upload(path, file);
        if (self && !address.isEmpty()) {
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
