#pragma once

#include "admin/screens/menu/food_item_list_model.h"
#include "admin/screens/menu/item_editor.h"
#include "core/repos/food_repository.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace tavelo {

class AppContext;

// State of the menu page: the selected category, every item loaded so far (all categories, in
// load order), the cards of the selected category, and the page's actions. Created with the
// page, gone with it; calls still in flight then touch nothing.
class AdminMenuScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString selectedCategory READ selectedCategory WRITE setSelectedCategory NOTIFY
                   selectedCategoryChanged)
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)
    Q_PROPERTY(tavelo::FoodItemListModel* items READ items CONSTANT)
    // The selected category's last read failed: its cards are not what the menu holds.
    Q_PROPERTY(bool readFailed READ readFailed NOTIFY readFailedChanged)
    // The first load is in and the selected category has no cards: the page says so.
    Q_PROPERTY(bool categoryEmpty READ isCategoryEmpty NOTIFY categoryEmptyChanged)
public:
    // Made by the view: it takes its engine's context when it is set up (classBegin).
    explicit AdminMenuScreenState(QObject* parent = nullptr);
    // Starts loading all categories at once.
    explicit AdminMenuScreenState(AppContext& context, QObject* parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    QString selectedCategory() const { return m_selected; }
    // Changes the selection and the shown cards, without a reload (the add dialog's drop-down).
    void setSelectedCategory(const QString& key);
    QVariantList categories() const;
    FoodItemListModel* items() { return &m_items; }
    bool readFailed() const { return m_failed.contains(m_selected); }
    bool isCategoryEmpty() const { return m_categoryEmpty; }

    // A click on a category entry: select it, show what is loaded, then reload it.
    Q_INVOKABLE void selectCategory(const QString& key);
    // The sync button.
    Q_INVOKABLE void sync();
    // The availability switch of a card.
    Q_INVOKABLE void setAvailability(const QString& id, bool value);
    // The delete confirmation answered yes.
    Q_INVOKABLE void deleteItem(const QString& id);
    // Form state for the edit dialog (null when no item has that id) and the add dialog. The
    // editor belongs to this page; the dialog reports its closing with ItemEditor::close().
    Q_INVOKABLE tavelo::ItemEditor* editItem(const QString& id);
    Q_INVOKABLE tavelo::ItemEditor* addItem();

    QList<FoodItem> byCat(const QString& key) const;
    const QList<FoodItem>& loadedItems() const { return m_loaded; }
    bool isShown(const QString& id) const;

    QCoro::Task<void> _loadAll();
    QCoro::Task<void> _loadCategory();
    QCoro::Task<void> toggleAvailability(QString id, bool value);
    QCoro::Task<void> deleteAndDrop(QString id);

    // Put an item in place of the entry with its id (nothing when none is left), or add it
    // at the end.
    void replaceEntry(const FoodItem& item);
    void appendEntry(const FoodItem& item);

signals:
    void selectedCategoryChanged();
    void loadedChanged();
    void loadAllFinished();
    void readFailedChanged();
    void categoryEmptyChanged();

private:
    void setUp(AppContext& context);
    void setLoaded(QList<FoodItem> items);
    void setFailed(const QString& category, bool failed);
    ItemEditor* followed(ItemEditor* editor);
    // Shows the selected category's cards from what is loaded.
    void showSelected();

    AppContext* m_context = nullptr;
    std::shared_ptr<FoodRepository> m_repository;
    QString m_selected;
    QList<FoodItem> m_loaded;
    QSet<QString> m_failed; // categories whose last read failed
    FoodItemListModel m_items;
    bool m_allLoaded = false;
    bool m_categoryEmpty = false;
};

} // namespace tavelo
