#pragma once

#include <QCborMap>
#include <QString>
#include <optional>

namespace tavelo {

// A menu item: one row of food_items. Immutable.
class FoodItem {
public:
    // The changes copyWith accepts; id and category cannot be changed.
    struct Changes {
        std::optional<QString> name = std::nullopt;
        std::optional<double> price = std::nullopt;
        std::optional<QString> description = std::nullopt;
        std::optional<QString> imageUrl = std::nullopt;
        std::optional<bool> isAvailable = std::nullopt;
    };

    FoodItem(QString id, QString name, double price, QString description, QString imageUrl, QString category,
             bool isAvailable);

    // Reads a row; throws RowFormatError when a value is missing or of another kind.
    static FoodItem fromJson(const QCborMap& row);
    // id, name, price (real), description, image_url, category, is_available: in this order,
    // the same map for insert and update.
    QCborMap toJson() const;
    FoodItem copyWith(const Changes& changes) const;

    const QString& id() const { return m_id; }
    const QString& name() const { return m_name; }
    double price() const { return m_price; }
    const QString& description() const { return m_description; }
    const QString& imageUrl() const { return m_imageUrl; }
    const QString& category() const { return m_category; }
    bool isAvailable() const { return m_isAvailable; }

    bool operator==(const FoodItem&) const = default;

private:
    QString m_id;
    QString m_name;
    double m_price;
    QString m_description;
    QString m_imageUrl;
    QString m_category;
    bool m_isAvailable;
};

} // namespace tavelo
