#pragma once

#include <QString>

// Columns of text on a terminal, where CJK characters take two cells.
int displayWidth(const QString &text);

// `text` followed by blanks up to `width` cells.
QString padToWidth(const QString &text, int width);
