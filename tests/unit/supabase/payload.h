#pragma once

#include <QByteArray>

// A REST answer shaped like a refresh of the active orders: `count` orders as json_agg writes
// them (table column order), each with `lines` order_items in jsonb form (shorter keys first,
// ", " and ": " separators), Arabic texts, numeric(10,2) totals and timestamps.
inline QByteArray ordersPayload(int count, int lines)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        const int id = 100000 + i;
        if (i)
            out += ",\n ";
        out += "{\"id\":" + QByteArray::number(id) +
               ",\"created_at\":\"2024-03-05T14:07:09.123456+00:00\",\"customer_name\":\"أحمد علي\"" +
               ",\"customer_phone\":\"0770123" + QByteArray::number(4000 + i % 5000) + "\"" +
               ",\"address\":\"بغداد - الكرادة، شارع 62 [type:delivery] [lat:33.3128,lng:44.4215]\"" +
               ",\"status\":\"" + (i % 3 ? "pending" : "cooking") +
               "\",\"total_price\":" + QByteArray::number(7500 + i % 40 * 250) +
               ".00,\"note\":" + (i % 4 ? "null" : "\"بدون بصل\"") + ",\"order_items\":[";
        for (int j = 0; j < lines; ++j) {
            if (j)
                out += ", ";
            out += "{\"id\": " + QByteArray::number(id * 10 + j) +
                   ", \"qty\": " + QByteArray::number(1 + j % 3) +
                   ", \"name\": \"لحم بعجين\", \"price\": " + QByteArray::number(1250 + j * 250) +
                   ", \"food_id\": " + QByteArray::number(10 + j) +
                   ", \"order_id\": " + QByteArray::number(id) + "}";
        }
        out += "]}";
    }
    out += "]";
    return out;
}
