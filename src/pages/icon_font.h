#pragma once

#include <QObject>
#include <QString>

// The window's icons by name. With the Material Icons font installed (Debian's
// fonts-material-design-icons-iconfont) a name gives that font's ligature; without it, a Unicode
// stand-in that the text fonts can draw, so no icon ever shows as its spelled-out name.
class IconFont : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString family READ family CONSTANT)

public:
    static inline const QString kFamily = QStringLiteral("Material Icons");

    explicit IconFont(bool available, QObject *parent = nullptr);
    // Whether the system's font database holds the icon font.
    static bool installed();

    bool available() const { return m_available; }
    QString family() const { return m_available ? kFamily : QString(); }

    // The text that draws the icon `name` in family(); empty for a name not in the table.
    Q_INVOKABLE QString glyph(const QString &name) const;
    static QStringList names();

private:
    bool m_available;
};
