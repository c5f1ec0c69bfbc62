#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Text from outside (an MQTT payload or topic, a line of a file, a device name) made safe to put in a
// log line or on a terminal: control characters (C0, DEL, C1, and the Unicode line and paragraph
// separators) become escapes ("\n", "\r", "\t", "\e", else "\xNN" or "\uNNNN"), and a backslash becomes
// "\\", so an escape in the output always means one in the input. Nothing else changes.
QString printableText(QStringView text);

// The same for bytes that should be UTF-8: each byte that is not part of valid UTF-8 becomes "\xNN".
QString printableBytes(QByteArrayView bytes);
