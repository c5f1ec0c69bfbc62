#pragma once

#include <QString>
#include <optional>
#include <utility>

// Why an argument or an input was refused, worded for the user.
struct ParseError
{
    QString message;
};

// A parsed value, or the error that stands in its place.
template <typename T> class Parsed
{
public:
    Parsed(T value) : m_value(std::move(value)) {}
    Parsed(ParseError error) : m_error(std::move(error.message)) {}

    bool ok() const { return m_value.has_value(); }
    const T &value() const { return *m_value; }
    const QString &error() const { return m_error; }

private:
    std::optional<T> m_value;
    QString m_error;
};
