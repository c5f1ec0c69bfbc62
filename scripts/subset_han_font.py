#!/usr/bin/env python3
"""Cuts the Simplified Chinese face of a Noto Sans CJK collection down to the characters Ohmtrail shows.

    subset_han_font.py COLLECTION FACE_INDEX SOURCE_DIR OUTPUT

Keeps every character that occurs in the .cpp, .h and .qml files under SOURCE_DIR (the Chinese texts
live there), printable ASCII, Latin-1 and a few signs, with all layout features. The result is renamed
"Ohmtrail Han": a changed font may not keep the original's reserved name, and a name of its own keeps
it apart from the installed collection.

The whole collection face would be mapped for a handful of characters: its outlines are spread over
20 MB and the kernel maps 64 KB around every glyph read, about 9 MB resident for the two weights. The
cut face is a few hundred kilobytes.
"""
import pathlib
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

FAMILY = "Ohmtrail Han"
EXTRA = "".join(chr(c) for c in range(0x20, 0x7F)) + "".join(chr(c) for c in range(0xA0, 0x100))
EXTRA += "\u2013\u2014\u2018\u2019\u201C\u201D\u2026\u2103\u2126\u3000\u3001\u3002\uFF01\uFF0C\uFF1A\uFF1F"


def source_text(directory):
    chars = set(EXTRA)
    for path in sorted(pathlib.Path(directory).rglob("*")):
        if path.suffix in (".cpp", ".h", ".qml"):
            chars.update(path.read_text(encoding="utf-8"))
    return "".join(sorted(c for c in chars if c.isprintable()))


def rename(font):
    style = font["name"].getDebugName(2) or "Regular"
    names = {
        1: FAMILY,
        2: style,
        3: f"{FAMILY} {style}",
        4: f"{FAMILY} {style}" if style != "Regular" else FAMILY,
        6: f"{FAMILY.replace(' ', '')}-{style}",
        16: FAMILY,
        17: style,
    }
    table = font["name"]
    table.names = [record for record in table.names if record.nameID not in names and record.nameID not in (18, 21, 22)]
    for name_id, text in names.items():
        table.setName(text, name_id, 3, 1, 0x409)
    if "CFF " in font:
        cff = font["CFF "].cff
        cff.fontNames = [names[6]]


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    collection, index, directory, output = argv[1], int(argv[2]), argv[3], argv[4]
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    font = TTFont(collection, fontNumber=index, lazy=False)
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=source_text(directory))
    subsetter.subset(font)
    rename(font)
    font.save(output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
