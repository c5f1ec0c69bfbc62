/*
 * Exposes the shared status colours to QML as the StatusColors singleton. One X-macro list drives
 * both the constant properties and the static getters, so adding a name to OHMTRAIL_PALETTE adds
 * both. Each getter reads the StatusColor value of the same name.
 */
#pragma once

#include "core/models/status_colors.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// Each name here must exist as a StatusColor constant. The list is expanded once for the
// properties and once for the getters.
#define OHMTRAIL_PALETTE(X) X(green) X(orange) X(red) X(blue) X(grey) X(amber) X(teal) X(indigo) X(deepOrange)

// The status colours for QML (StatusColors.green, ...), from the one definition C++ uses too.
class StatusPalette : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(StatusColors)
    QML_SINGLETON
#define OHMTRAIL_PALETTE_PROPERTY(name) Q_PROPERTY(QColor name READ name CONSTANT FINAL)
    OHMTRAIL_PALETTE(OHMTRAIL_PALETTE_PROPERTY)
#undef OHMTRAIL_PALETTE_PROPERTY

public:
    using QObject::QObject;

// Static, so C++ can call StatusPalette::green() without an instance. The colour is built from the
// packed RGBA value on every call.
#define OHMTRAIL_PALETTE_GETTER(name)                                                                        \
    static QColor name()                                                                                     \
    {                                                                                                        \
        return QColor::fromRgba(StatusColor::name);                                                          \
    }
    OHMTRAIL_PALETTE(OHMTRAIL_PALETTE_GETTER)
#undef OHMTRAIL_PALETTE_GETTER
};
