#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// The settings that can still be read from an INI settings file that QSettings rejects as a whole.
// Every physical line is judged on its own, so a damaged line (NUL or other control bytes, invalid
// UTF-8, a line without '=', an unbalanced quote, a trailing escape) costs only itself. Keys are
// full QSettings keys ("group/key" outside [General]); values are the texts QSettings would read for
// the line, with its quoting, escapes and '@' prefixes undone. A line that holds a non-text value
// (@Variant, @Rect, ...) is left out, as is a header-less section after a damaged header line, which
// is taken to be [General] again: that is the only section the program writes.
QMap<QString, QString> salvageIniSettings(const QByteArray &file);

// The salvage with what it had to leave behind: the keys that damaged lines still name (in the order of
// the file, each once; a key that a later sound line sets again is not lost) and the number of damaged
// lines that name none (a line of NUL bytes, a line cut before its '=').
struct IniSalvage
{
    QMap<QString, QString> settings;
    QStringList lostKeys;
    int unnamedDamagedLines = 0;
};

IniSalvage salvageIni(const QByteArray &file);

// Whether the file ends in a line cut short, as a power cut leaves it: no line end, and no entry,
// section or comment either ("adminPass"). QSettings reads such a last line without complaint.
bool endsInCutLine(const QByteArray &file);

// Whether the file holds bytes QSettings never writes (NUL and other control bytes, invalid UTF-8).
// QSettings reads some of those without complaint, into wrong values or a wrong section.
bool holdsForeignBytes(const QByteArray &file);
