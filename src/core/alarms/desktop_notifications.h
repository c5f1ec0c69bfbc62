#pragma once

#include <QString>

// What a desktop notification says and how urgently.
struct DesktopNotification
{
    enum class Urgency { Low, Normal, Critical };

    QString title;
    QString body;
    Urgency urgency = Urgency::Normal;

    bool operator==(const DesktopNotification &) const = default;
};

// The desktop's notification service. Notifications are addressed by a key of the caller's: showing
// one under a key already shown replaces it in place instead of adding another. Delivery is best
// effort; a desktop without the service shows nothing and nothing fails.
class DesktopNotifications
{
public:
    virtual ~DesktopNotifications() = default;

    virtual void show(const QString &key, const DesktopNotification &notification) = 0;
    // Takes the notification shown under `key` off the screen; the next show() under it adds a new one.
    virtual void close(const QString &key) = 0;
};
