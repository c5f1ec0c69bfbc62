#pragma once

#include "cli/parsed.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// Bytes from hex text: pairs of hex digits in either case. Blanks and ':' anywhere, and one "0x" in front of
// the whole text, are ignored.
Parsed<QByteArray> parseHex(const QString &text);

// Several arguments read as one text, joined with blanks.
Parsed<QByteArray> parseHexArguments(const QStringList &arguments);

// Upper-case pairs separated by single blanks: "FE 03 10".
QString formatHex(QByteArrayView bytes);
