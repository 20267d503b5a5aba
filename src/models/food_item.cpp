/*
 * Builds menu items from backend rows and turns them back into maps for writing. fromJson reads
 * each column through the row-reading helpers, failing with RowFormatError on the first missing or
 * mistyped value. The two local readers accept either a snake_case or a camelCase column for the
 * image URL and for availability, while toJson always writes the snake_case names. copyWith builds
 * a fresh item, so an existing item is never changed.
 */
#include "food_item.h"

#include "models/row_reading.h"

namespace tavelo {

FoodItem::FoodItem(QString id, QString name, double price, QString description, QString imageUrl,
                   QString category, bool isAvailable)
    : m_id(std::move(id)), m_name(std::move(name)), m_price(price), m_description(std::move(description)),
      m_imageUrl(std::move(imageUrl)), m_category(std::move(category)), m_isAvailable(isAvailable)
{
}

namespace {

// The snake_case column wins; the camelCase one is read only when the first is null or missing.
// A present value of the wrong kind in either is an error.
QString readImageUrl(const QCborMap& row)
{
    // For example {image_url: null, imageUrl: "a.png"} gives "a.png", but {image_url: 5} throws
    // before the camelCase column is looked at.
    for (const auto* column : {"image_url", "imageUrl"}) {
        const QCborValue value = row.value(QLatin1String(column));
        if (value.isString())
            return value.toString();
        if (!rows::isAbsent(value))
            throw RowFormatError(QStringLiteral("column '%1': expected text, got %2")
                                     .arg(QLatin1String(column), rows::kindName(value)));
    }
    // With both columns absent or null, the item has an empty image URL instead of failing.
    return QString();
}

bool readAvailability(const QCborMap& row)
{
    for (const auto* column : {"is_available", "isAvailable"}) {
        const QCborValue value = row.value(QLatin1String(column));
        if (value.isBool())
            return value.toBool();
        if (!rows::isAbsent(value))
            throw RowFormatError(QStringLiteral("column '%1': expected a bool, got %2")
                                     .arg(QLatin1String(column), rows::kindName(value)));
    }
    // A row that says nothing about availability gives an available item.
    return true;
}

} // namespace

// Columns are read one after another, so the first missing or mistyped one is the one the error
// names.
FoodItem FoodItem::fromJson(const QCborMap& row)
{
    QString id = rows::requireText(row, QStringLiteral("id"));
    QString name = rows::requireText(row, QStringLiteral("name"));
    const double price = rows::requireNumber(row, QStringLiteral("price"));
    QString description = rows::requireText(row, QStringLiteral("description"));
    QString imageUrl = readImageUrl(row);
    QString category = rows::requireText(row, QStringLiteral("category"));
    const bool available = readAvailability(row);
    return FoodItem(std::move(id), std::move(name), price, std::move(description), std::move(imageUrl),
                    std::move(category), available);
}

QCborMap FoodItem::toJson() const
{
    QCborMap map;
    map.insert(QStringLiteral("id"), m_id);
    map.insert(QStringLiteral("name"), m_name);
    map.insert(QStringLiteral("price"), QCborValue(m_price)); // always a real: 2500 goes out as 2500.0
    map.insert(QStringLiteral("description"), m_description);
    map.insert(QStringLiteral("image_url"), m_imageUrl);
    map.insert(QStringLiteral("category"), m_category);
    map.insert(QStringLiteral("is_available"), m_isAvailable);
    return map;
}

FoodItem FoodItem::copyWith(const Changes& c) const
{
    // Each change left unset keeps the current value; id and category are always copied over
    // unchanged.
    return FoodItem(m_id, c.name.value_or(m_name), c.price.value_or(m_price),
                    c.description.value_or(m_description), c.imageUrl.value_or(m_imageUrl), m_category,
                    c.isAvailable.value_or(m_isAvailable));
}

} // namespace tavelo
