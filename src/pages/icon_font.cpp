/*
 * Maps the window's icon names to the text that draws them. When the icon font is available that
 * text is the font's ligature word; otherwise it is a Unicode character that ordinary fonts can
 * draw. The table is built once on first use and is shared by every instance. installed()
 * registers the font file at most once per process. The constructor takes availability as a fixed
 * flag that glyph() and family() both follow.
 */
#include "icon_font.h"

#include <QFontDatabase>
#include <QHash>
#include <QStandardPaths>

namespace {

// An icon's two spellings: the ligature word that the icon font turns into one glyph, and the
// character used without that font.
struct Glyph
{
    QString ligature;
    QString fallback;
};

const QHash<QString, Glyph> &glyphs()
{
    // Keys are the names QML asks for, and some differ from their ligature word (chart gives
    // show_chart). Several keys share one fallback character.
    static const QHash<QString, Glyph> table{
        // Tabs.
        {QStringLiteral("dashboard"), {QStringLiteral("dashboard"), QStringLiteral("\u25A6")}},
        {QStringLiteral("list"), {QStringLiteral("list"), QStringLiteral("\u2630")}},
        {QStringLiteral("chart"), {QStringLiteral("show_chart"), QStringLiteral("\u2197")}},
        {QStringLiteral("gear"), {QStringLiteral("settings"), QStringLiteral("\u2699")}},
        // Device bar and scan sheet.
        {QStringLiteral("bluetooth"), {QStringLiteral("bluetooth"), QStringLiteral("\u2731")}},
        {QStringLiteral("bluetoothConnected"),
         {QStringLiteral("bluetooth_connected"), QStringLiteral("\u25CF")}},
        {QStringLiteral("bluetoothSearching"),
         {QStringLiteral("bluetooth_searching"), QStringLiteral("\u2315")}},
        {QStringLiteral("bluetoothDisabled"),
         {QStringLiteral("bluetooth_disabled"), QStringLiteral("\u2298")}},
        {QStringLiteral("link"), {QStringLiteral("link"), QStringLiteral("\u26AD")}},
        {QStringLiteral("linkOff"), {QStringLiteral("link_off"), QStringLiteral("\u2715")}},
        {QStringLiteral("refresh"), {QStringLiteral("refresh"), QStringLiteral("\u21BB")}},
        {QStringLiteral("close"), {QStringLiteral("close"), QStringLiteral("\u2715")}},
        // Overview.
        {QStringLiteral("bolt"), {QStringLiteral("bolt"), QStringLiteral("\u26A1")}},
        {QStringLiteral("meter"), {QStringLiteral("speed"), QStringLiteral("\u21C4")}},
        {QStringLiteral("shield"), {QStringLiteral("shield"), QStringLiteral("\u2665")}},
        {QStringLiteral("battery"), {QStringLiteral("battery_full"), QStringLiteral("\u25AE")}},
        {QStringLiteral("loop"), {QStringLiteral("loop"), QStringLiteral("\u21BB")}},
        {QStringLiteral("checkCircle"), {QStringLiteral("check_circle"), QStringLiteral("\u2714")}},
        {QStringLiteral("circle"), {QStringLiteral("radio_button_unchecked"), QStringLiteral("\u25CB")}},
        {QStringLiteral("warning"), {QStringLiteral("warning"), QStringLiteral("\u26A0")}},
        // Settings.
        {QStringLiteral("download"), {QStringLiteral("download"), QStringLiteral("\u2913")}},
        {QStringLiteral("upload"), {QStringLiteral("upload"), QStringLiteral("\u2912")}},
        {QStringLiteral("save"), {QStringLiteral("save"), QStringLiteral("\u2193")}},
        {QStringLiteral("folderOpen"), {QStringLiteral("folder_open"), QStringLiteral("\u2191")}},
        {QStringLiteral("lock"), {QStringLiteral("lock"), QStringLiteral("\u25C9")}},
        {QStringLiteral("lockOpen"), {QStringLiteral("lock_open"), QStringLiteral("\u25CC")}},
        {QStringLiteral("key"), {QStringLiteral("vpn_key"), QStringLiteral("\u26BF")}},
        {QStringLiteral("globe"), {QStringLiteral("language"), QStringLiteral("A\u6587")}},
        {QStringLiteral("edit"), {QStringLiteral("edit"), QStringLiteral("\u270E")}},
        {QStringLiteral("error"), {QStringLiteral("error_outline"), QStringLiteral("\u26A0")}},
        {QStringLiteral("restart"), {QStringLiteral("restart_alt"), QStringLiteral("\u21BB")}},
        {QStringLiteral("power"), {QStringLiteral("power_settings_new"), QStringLiteral("\u23FB")}},
        {QStringLiteral("restore"), {QStringLiteral("settings_backup_restore"), QStringLiteral("\u21BA")}},
        {QStringLiteral("ruler"), {QStringLiteral("straighten"), QStringLiteral("\u21A6")}},
    };
    // Returns the function-local static by reference, so lookups copy no table.
    return table;
}

} // namespace

IconFont::IconFont(bool available, QObject *parent) : QObject(parent), m_available(available) {}

bool IconFont::installed()
{
    // Debian installs the font as WOFF2, WOFF and TrueType, and fontconfig hands out the WOFF2 file,
    // which FreeType has to unpack at start (about 8 ms here, twice the plain file's cost). The
    // TrueType file, registered by name, is taken instead.
    static const bool registered = [] {
        // Empty when no generic data directory holds the file; no registration is tried then.
        const QString file = QStandardPaths::locate(
            QStandardPaths::GenericDataLocation,
            QStringLiteral("fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        // addApplicationFont returns -1 when the file can't be loaded.
        return !file.isEmpty() && QFontDatabase::addApplicationFont(file) >= 0;
    }();
    // registered is computed once, but the family check runs on every call. So the font counts as
    // installed if this file was registered or if the database already lists kFamily from another
    // file.
    return registered || QFontDatabase::families().contains(kFamily);
}

QString IconFont::glyph(const QString &name) const
{
    const auto it = glyphs().constFind(name);
    // An unknown name draws nothing rather than showing its spelled-out name.
    if (it == glyphs().cend())
        return {};
    return m_available ? it->ligature : it->fallback;
}

QStringList IconFont::names()
{
    // QHash keys come in no fixed order.
    return glyphs().keys();
}
