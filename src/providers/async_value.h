/*
 * Holds an asynchronous result as loading, a value or an error; each factory sets the kind and its
 * payload, and leaves the other payload default-constructed.
 */
#pragma once

#include <QString>
#include <optional>

// Loading, a value, or an error with a message.
template <typename T> struct AsyncValue
{
    enum class Kind { Loading, Data, Error };

    Kind kind = Kind::Loading;
    T data{};
    QString error;

    static AsyncValue loading() { return {}; }
    static AsyncValue value(T v) { return {Kind::Data, std::move(v), {}}; }
    static AsyncValue failure(QString message) { return {Kind::Error, T{}, std::move(message)}; }

    bool isLoading() const { return kind == Kind::Loading; }
    bool hasValue() const { return kind == Kind::Data; }
    bool isError() const { return kind == Kind::Error; }
    // Copies the data out only in the Data state, so loading and error both give nullopt.
    std::optional<T> valueOrNone() const { return hasValue() ? std::optional<T>(data) : std::nullopt; }

    bool operator==(const AsyncValue &) const = default;
};
