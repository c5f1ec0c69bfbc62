#include "file_choice.h"

#include <QQmlProperty>
#include <QQuickItem>
#include <algorithm>

bool FileChoice::fitDialog(QQuickItem *overlay) const
{
    if (!overlay)
        return false;
    bool found = false;
    for (QQuickItem *item : overlay->childItems()) {
        QObject *popup = item->parent();
        if (!item->inherits("QQuickPopupItem") || !popup || !popup->inherits("QQuickFileDialogImpl"))
            continue;
        // Qt's own dialog draws its background through a shadow layer, which the software scene graph
        // (the window's default) cannot draw: the dialog would be see-through. And it asks for 600 x 400,
        // more than a narrow window has.
        if (auto *background = popup->property("background").value<QQuickItem *>())
            QQmlProperty::write(background, QStringLiteral("layer.enabled"), false);
        const qreal width = std::min<qreal>(600, overlay->width() - 16);
        const qreal height = std::min<qreal>(500, overlay->height() - 16);
        popup->setProperty("modal", true);
        popup->setProperty("width", width);
        popup->setProperty("height", height);
        popup->setProperty("x", (overlay->width() - width) / 2);
        popup->setProperty("y", (overlay->height() - height) / 2);
        found = true;
    }
    return found;
}
