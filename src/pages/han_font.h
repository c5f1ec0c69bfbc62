#pragma once

#include <QString>

// The Chinese texts' font. The build cuts the Simplified Chinese face of the installed Noto Sans CJK down
// to the characters the sources hold and bundles it as "Ohmtrail Han" (scripts/subset_han_font.py):
// the whole collection would leave about 9 MB of its file mapped for a few hundred glyphs, and Qt's own
// fallback picks its Japanese face under locales that name no language.
namespace HanFont {

inline const QString kFamily = QStringLiteral("Ohmtrail Han");

// Whether this build bundles the faces.
bool bundled();

// Registers the bundled faces and puts the family right after the application's resolved default
// family, so Latin keeps the system's font and Han characters come from the bundled face (characters it
// lacks still go to the system's fallbacks). Once per process; false when nothing is bundled.
bool install();

} // namespace HanFont
