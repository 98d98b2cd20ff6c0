#!/bin/sh
# Makes the icon's PNG sizes and the Windows .ico from packaging/icons/tallyman.svg. The
# results are committed, so a build needs neither tool; run this after changing the SVG.
# Needs rsvg-convert (librsvg2-bin) and icotool (icoutils).
set -e
cd "$(dirname "$0")/../packaging/icons"
for s in 16 24 32 48 64 128 256; do
    rsvg-convert -w $s -h $s tallyman.svg -o tallyman-$s.png
done
icotool -c -o tallyman.ico tallyman-16.png tallyman-24.png tallyman-32.png tallyman-48.png \
    tallyman-64.png tallyman-128.png -r tallyman-256.png
