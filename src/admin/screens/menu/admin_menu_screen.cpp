/*
 * Keeps the menu page's loaded items, the cards of the selected category and the categories whose
 * last read failed, and turns the page's actions into repository calls. setUp, reached from the
 * context constructor or from classBegin, stores the context and repository and starts _loadAll.
 * Every change to the loaded list goes through setLoaded, which rebuilds the cards with
 * showSelected. Edits are shown at once, then reloaded from the backend or put back.
 * readFailedChanged and categoryEmptyChanged are emitted only when their value flips.
 */
#include "admin_menu_screen.h"

#include "admin/screens/menu/item_editor.h"
#include "admin/screens/menu/menu_categories.h"
#include "admin/services/app_context.h"
#include "admin/services/notices.h"
#include "core/async.h"
#include "models/console_text.h"
#include "platform/console.h"

#include <QPointer>
#include <QQmlEngine>

namespace tavelo {

namespace {
const QString kSaveFailed = QStringLiteral("تعذر حفظ التغيير");
constexpr int kNoticeMs = 4000;
} // namespace

// The first entry of menuCategories() is selected before anything has loaded.
AdminMenuScreenState::AdminMenuScreenState(QObject* parent)
    : QObject(parent), m_selected(menuCategories().first().key), m_items(this)
{
}

AdminMenuScreenState::AdminMenuScreenState(AppContext& context, QObject* parent)
    : AdminMenuScreenState(parent)
{
    setUp(context);
}

void AdminMenuScreenState::classBegin()
{
    // When the context constructor already ran setUp, this returns, so the load is not started
    // twice.
    if (m_context)
        return;
    if (AppContext* context = AppContext::of(qmlEngine(this)))
        setUp(*context);
    else
        Console::writeLine(QStringLiteral("❌ The menu page has no context: its engine was never attached"));
}

void AdminMenuScreenState::setUp(AppContext& context)
{
    m_context = &context;
    m_repository = context.foodRepository();
    launch(_loadAll());
}

void AdminMenuScreenState::setSelectedCategory(const QString& key)
{
    if (key == m_selected)
        return;
    // readFailed depends on the selection, so it is compared before and after: moving from a
    // failed category to a healthy one emits exactly once.
    const bool failedBefore = readFailed();
    m_selected = key;
    showSelected();
    emit selectedCategoryChanged();
    if (readFailed() != failedBefore)
        emit readFailedChanged();
}

QVariantList AdminMenuScreenState::categories() const
{
    return menuCategoriesForQml();
}

QList<FoodItem> AdminMenuScreenState::byCat(const QString& key) const
{
    QList<FoodItem> out;
    for (const FoodItem& item : m_loaded)
        if (item.category() == key)
            out.append(item);
    return out;
}

bool AdminMenuScreenState::isShown(const QString& id) const
{
    // Only the cards of the selected category are searched, not every loaded item.
    for (const FoodItem& item : m_items.rows())
        if (item.id() == id)
            return true;
    return false;
}

void AdminMenuScreenState::showSelected()
{
    m_items.replace(byCat(m_selected));
    // The page reports an empty category only after the first full load, so a category still
    // loading shows no empty message.
    const bool empty = m_allLoaded && m_items.rowCount() == 0;
    if (empty != m_categoryEmpty) {
        m_categoryEmpty = empty;
        emit categoryEmptyChanged();
    }
}

void AdminMenuScreenState::setLoaded(QList<FoodItem> items)
{
    m_loaded = std::move(items);
    showSelected();
    emit loadedChanged();
}

void AdminMenuScreenState::replaceEntry(const FoodItem& item)
{
    // With no entry of that id, nothing is replaced and no signal is emitted.
    QList<FoodItem> next = m_loaded;
    for (FoodItem& entry : next) {
        if (entry.id() == item.id()) {
            entry = item;
            setLoaded(std::move(next));
            return;
        }
    }
}

void AdminMenuScreenState::appendEntry(const FoodItem& item)
{
    QList<FoodItem> next = m_loaded;
    next.append(item);
    setLoaded(std::move(next));
}

void AdminMenuScreenState::selectCategory(const QString& key)
{
    setSelectedCategory(key);
    // The loaded cards show at once; the reload follows and replaces them.
    launch(_loadCategory());
}

void AdminMenuScreenState::setFailed(const QString& category, bool failed)
{
    const bool before = readFailed();
    if (failed)
        m_failed.insert(category);
    else
        m_failed.remove(category);
    if (readFailed() != before)
        emit readFailedChanged();
}

void AdminMenuScreenState::sync()
{
    launch(_loadCategory());
}

void AdminMenuScreenState::setAvailability(const QString& id, bool value)
{
    launch(toggleAvailability(id, value));
}

void AdminMenuScreenState::deleteItem(const QString& id)
{
    launch(deleteAndDrop(id));
}

ItemEditor* AdminMenuScreenState::editItem(const QString& id)
{
    // All loaded categories are searched, and the editor needs the context, so setUp must have
    // run.
    for (const FoodItem& item : m_loaded)
        if (item.id() == id)
            return followed(ItemEditor::forEdit(this, *m_context, m_repository, item));
    return nullptr;
}

ItemEditor* AdminMenuScreenState::addItem()
{
    return followed(ItemEditor::forAdd(this, *m_context, m_repository, m_selected));
}

// The page's side of an editor: what it saves is shown at once, then either reloaded from the
// backend or put back. The drop-down of the add dialog also selects the page's category.
ItemEditor* AdminMenuScreenState::followed(ItemEditor* editor)
{
    // The saved item is shown before the backend answers: a new one at the end, an edited one in
    // place of its entry.
    connect(editor, &ItemEditor::saving, this, [this](const FoodItem& item, bool isNew) {
        if (isNew)
            appendEntry(item);
        else
            replaceEntry(item);
    });
    connect(editor, &ItemEditor::saved, this, [this] { launch(_loadCategory()); });
    connect(editor, &ItemEditor::added, this, [this] { launch(_loadCategory()); });
    // A refused save puts the original item back.
    connect(editor, &ItemEditor::refused, this, [this](const FoodItem& original) { replaceEntry(original); });
    connect(editor, &ItemEditor::categoryChanged, this,
            [this, editor] { setSelectedCategory(editor->category()); });
    return editor;
}

// Calls below copy what they need before each co_await and check that the page still exists
// after it: the page may be discarded while a request is in flight.

QCoro::Task<void> AdminMenuScreenState::_loadAll()
{
    QPointer<AdminMenuScreenState> self(this);
    // Held by this call: the page may go while it reads.
    const std::shared_ptr<FoodRepository> repository = m_repository;
    QList<FoodItem> all;
    for (const MenuCategory& category : menuCategories()) {
        bool failed = false;
        // Categories are read one after another, in menuCategories order; if the page goes away
        // mid-way, the items fetched so far are dropped.
        all.append(co_await repository->fetchByCategory(category.key, &failed));
        if (!self)
            co_return;
        setFailed(category.key, failed);
    }
    // Set before setLoaded so showSelected's empty check already sees the first load as done.
    m_allLoaded = true;
    setLoaded(std::move(all));
    emit loadAllFinished();
}

QCoro::Task<void> AdminMenuScreenState::_loadCategory()
{
    QPointer<AdminMenuScreenState> self(this);
    // The category is copied because the selection can change during the read; the result is
    // applied to the category that was read.
    const QString category = m_selected;
    // Held by this call: the page may go while it reads.
    const std::shared_ptr<FoodRepository> repository = m_repository;
    bool failed = false;
    const QList<FoodItem> fetched = co_await repository->fetchByCategory(category, &failed);
    if (!self)
        co_return;
    setFailed(category, failed);
    // Other categories' items are kept and this category's are put at the end: with loaded [A1,
    // B1, A2], reloading A gives [B1, A1', A2'].
    QList<FoodItem> next;
    for (const FoodItem& item : m_loaded)
        if (item.category() != category)
            next.append(item);
    next.append(fetched);
    setLoaded(std::move(next));
}

QCoro::Task<void> AdminMenuScreenState::toggleAvailability(QString id, bool value)
{
    QPointer<AdminMenuScreenState> self(this);
    std::optional<FoodItem> before;
    // The last entry with the id is used; with none, nothing is sent.
    for (const FoodItem& item : m_loaded)
        if (item.id() == id)
            before = item;
    if (!before)
        co_return;

    Console::writeLine(QStringLiteral("🔄 Toggling availability for %1: %2")
                           .arg(before->name(), value ? QStringLiteral("true") : QStringLiteral("false")));
    const FoodItem changed = before->copyWith({.isAvailable = value});
    Console::writeLine(QStringLiteral("📦 Updated item data: ") + consoleText(changed.toJson()));
    replaceEntry(changed);

    // Held by this call: the page may go while it reads.
    const std::shared_ptr<FoodRepository> repository = m_repository;
    const bool saved = co_await repository->update(changed);
    if (saved) {
        Console::writeLine(QStringLiteral("✅ Database update completed"));
        // A success reloads the currently selected category, which may no longer be the item's.
        if (self)
            co_await _loadCategory();
        co_return;
    }
    Console::writeLine(QStringLiteral("❌ Database update failed or no rows modified"));
    if (!self)
        co_return;
    replaceEntry(*before);
    // The entry is put back, and the notice appears only while the item's card is shown.
    if (isShown(id))
        m_context->notices().show(kSaveFailed, kNoticeMs);
}

QCoro::Task<void> AdminMenuScreenState::deleteAndDrop(QString id)
{
    QPointer<AdminMenuScreenState> self(this);
    // Held by this call: the page may go while it reads.
    const std::shared_ptr<FoodRepository> repository = m_repository;
    // The value of deleteItem is not read; the entry is dropped once the call completes and the
    // page still exists.
    co_await repository->deleteItem(id);
    if (!self)
        co_return;
    QList<FoodItem> next = m_loaded;
    next.removeIf([&](const FoodItem& item) { return item.id() == id; });
    setLoaded(std::move(next));
}

} // namespace tavelo
