#pragma once

#include "models/food_item.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tavelo {

class AdminMenuScreenState;

// "items/{millis}_{file name}" in the picture bucket. Spaces become "_", and so does every
// character the storage service refuses in object keys (Arabic letters among them), so any
// file staff pick can be uploaded.
QString pictureObjectPath(qint64 millis, const QString& fileName);

// Form state of one open edit or add dialog of the menu page.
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
    // Add dialog: the page's selected category, read and written directly.
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY categoryChanged)
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)
public:
    static ItemEditor* forEdit(AdminMenuScreenState* page, const FoodItem& item);
    static ItemEditor* forAdd(AdminMenuScreenState* page);

    bool isAdd() const { return !m_original.has_value(); }
    QString title() const;
    bool busy() const { return m_busy; }
    bool isOpen() const { return m_open; }
    QString category() const;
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
    // A save succeeded: the dialog should close.
    void closeRequested();

private:
    explicit ItemEditor(AdminMenuScreenState* page);
    void setBusy(bool busy);
    void finishWithClose();

    QPointer<AdminMenuScreenState> m_page;
    std::optional<FoodItem> m_original;
    QString m_name, m_priceText, m_description, m_imageUrl;
    bool m_available = true;
    bool m_busy = false;
    bool m_open = true;
};

} // namespace tavelo
