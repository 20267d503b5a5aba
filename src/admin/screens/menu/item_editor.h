#pragma once

#include "models/food_item.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tavelo {

class AppContext;
class FoodRepository;
class PictureRepository;

// Form state of one open edit or add dialog of the menu page. It knows nothing of the page:
// it reports what happens through its signals, and the page that made it reacts.
class ItemEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the menu page")
    Q_PROPERTY(bool isAdd READ isAdd CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString name MEMBER m_name NOTIFY nameChanged)
    Q_PROPERTY(QString priceText MEMBER m_priceText NOTIFY priceTextChanged)
    Q_PROPERTY(QString description MEMBER m_description NOTIFY descriptionChanged)
    Q_PROPERTY(QString imageUrl MEMBER m_imageUrl NOTIFY imageUrlChanged)
    Q_PROPERTY(bool available MEMBER m_available NOTIFY availableChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Add dialog: the category the new item goes to (the drop-down).
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY categoryChanged)
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)
public:
    // `owner` is the page state, so that the editor goes with the page; it saves through the
    // page's menu and uploads through the context's pictures.
    static ItemEditor* forEdit(QObject* owner, AppContext& context, std::shared_ptr<FoodRepository> menu,
                               const FoodItem& item);
    static ItemEditor* forAdd(QObject* owner, AppContext& context, std::shared_ptr<FoodRepository> menu,
                              const QString& category);
    // Pictures larger than this are refused before they are sent, as the bucket would refuse them.
    static constexpr qint64 kMaxPictureBytes = 10 * 1024 * 1024;

    bool isAdd() const { return !m_original.has_value(); }
    QString title() const;
    bool busy() const { return m_busy; }
    bool isOpen() const { return m_open; }
    QString category() const { return m_category; }
    void setCategory(const QString& key);
    QVariantList categories() const;

    // "حفظ": starts a save (a second press starts a second one).
    Q_INVOKABLE void save();
    // "رفع صورة": picks a picture, uploads it, puts its public address in the field.
    Q_INVOKABLE void pickAndUpload();
    // The dialog was closed (cancel, a click outside, or after a successful save). Work still
    // in flight finishes, and its result goes nowhere.
    Q_INVOKABLE void close();

    QCoro::Task<void> saveEdit();
    QCoro::Task<void> saveNew();
    QCoro::Task<void> upload();

    // The price as typed: a decimal number, else the fallback of the dialog kind.
    double parsedPrice() const;

signals:
    void nameChanged();
    void priceTextChanged();
    void descriptionChanged();
    void imageUrlChanged();
    void availableChanged();
    void busyChanged();
    void categoryChanged();
    // A save goes out with this item: show it at once (an edit replaces its entry, an add
    // appends it).
    void saving(const tavelo::FoodItem& item, bool isNew);
    // The backend stored the edit / the new item.
    void saved(const tavelo::FoodItem& item);
    void added(const tavelo::FoodItem& item);
    // The backend changed no row: the entry goes back to `original`.
    void refused(const tavelo::FoodItem& original);
    // A save succeeded: the dialog should close.
    void closeRequested();

private:
    ItemEditor(QObject* owner, AppContext& context, std::shared_ptr<FoodRepository> menu);
    void setBusy(bool busy);
    void finishWithClose();

    AppContext& m_context;
    std::shared_ptr<FoodRepository> m_menu;
    std::shared_ptr<PictureRepository> m_pictures;
    std::optional<FoodItem> m_original;
    QString m_name, m_priceText, m_description, m_imageUrl, m_category;
    bool m_available = true;
    bool m_busy = false;
    bool m_open = true;
};

} // namespace tavelo
