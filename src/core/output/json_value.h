#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <variant>
#include <vector>

class JsonValue;
using JsonArray = std::vector<JsonValue>;
// Members keep the order in which they were added, unlike QJsonObject which sorts them.
using JsonObject = std::vector<std::pair<QString, JsonValue>>;

// A JSON document tree written out compactly, with numbers in the same shortest round-trip form and strings
// escaped the same way as QJsonDocument::Compact.
class JsonValue
{
public:
    JsonValue() = default; // null
    JsonValue(bool value) : m_value(value) {}
    JsonValue(int value) : m_value(qint64(value)) {}
    JsonValue(qint64 value) : m_value(value) {}
    JsonValue(double value) : m_value(value) {}
    JsonValue(QString value) : m_value(std::move(value)) {}
    // Without this a string literal would silently become a bool.
    JsonValue(const char *utf8) : m_value(QString::fromUtf8(utf8)) {}
    JsonValue(JsonArray value) : m_value(std::move(value)) {}
    JsonValue(JsonObject value) : m_value(std::move(value)) {}

    QByteArray toCompactJson() const;

private:
    void appendTo(QByteArray &out) const;

    std::variant<std::nullptr_t, bool, qint64, double, QString, JsonArray, JsonObject> m_value;
};
