#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <vector>

class StateRegistry;

// Untyped face of a cell: QML binds to `value`; C++ uses the typed ValueCell below.
class CellBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ variant NOTIFY changed)

public:
    explicit CellBase(StateRegistry &registry) : m_registry(registry) {}

    virtual QVariant variant() const = 0;

signals:
    void changed();

protected:
    StateRegistry &m_registry;
};

// A cell holding one value. Observers get changed(); listeners also get the previous and the new value.
// A write made while the registry is computing a cell waits until that computation has finished.
// The member templates are defined in state_registry.h, which users of set()/push() include.
template <typename T> class ValueCell : public CellBase
{
public:
    using Listener = std::function<void(const T &previous, const T &next)>;

    ValueCell(StateRegistry &registry, T initial) : CellBase(registry), m_value(std::move(initial)) {}

    const T &value() const { return m_value; }
    QVariant variant() const override { return QVariant::fromValue(m_value); }

    // Tells observers only when the value differs from the one held.
    void set(T value);
    // Tells observers of every event, equal or not (stream cells: each event counts).
    void push(T value);

    // `context` ends the listening when it is destroyed.
    void listen(QObject *context, Listener listener)
    {
        // Listeners whose context is gone go here, so a cell listened to again and again stays small.
        std::erase_if(m_listeners, [](const auto &entry) { return entry.first.isNull(); });
        m_listeners.push_back({context, std::move(listener)});
    }
    // Listeners kept, including any whose context has gone since the last listen().
    std::size_t listenerCount() const { return m_listeners.size(); }

private:
    void apply(T value, bool always);

    T m_value;
    std::vector<std::pair<QPointer<QObject>, Listener>> m_listeners;
};
