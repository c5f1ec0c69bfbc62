#!/usr/bin/env bash
# Checks that FILE is a PNG screenshot of a window: the PNG signature, a plausible size, and more than a
# blank image's bytes. Prints its size.
#   packaging/png_check.sh FILE
set -euo pipefail
file=$1
if [ ! -s "$file" ]; then
  echo "no screenshot at $file" >&2
  exit 1
fi
if [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
  echo "$file is not a PNG image" >&2
  exit 1
fi
width=$(od -An -tu4 --endian=big -j16 -N4 "$file" | tr -d ' ')
height=$(od -An -tu4 --endian=big -j20 -N4 "$file" | tr -d ' ')
bytes=$(stat -c %s "$file")
echo "$file: ${width} x ${height} px, ${bytes} bytes"
if [ "$width" -lt 300 ] || [ "$height" -lt 400 ] || [ "$bytes" -lt 10000 ]; then
  echo "$file does not look like the window" >&2
  exit 1
fi
