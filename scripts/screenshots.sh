#!/bin/sh
# Makes the README's pictures in docs/ from the Qt window, offscreen: the example Poser
# folder copied to a neutral place first, so the pictures show no build machine's folder.
# usage: scripts/screenshots.sh [NEUTRAL_POSER_FOLDER]   (default /home/me/Poser; needs a
# build in build/ with the Qt tests)
set -e
cd "$(dirname "$0")/.."
neutral=${1:-/home/me/Poser}
[ -e "$neutral" ] && { echo "$neutral exists: give a folder that does not"; exit 2; }
mkdir -p "$(dirname "$neutral")"
cp -r examples/Poser "$neutral"
trap 'rm -rf "$neutral"' EXIT
cmake --build build --target test_qt >/dev/null
QT_QPA_PLATFORM=offscreen TALLYMAN_SCREENSHOTS="$PWD/docs" TALLYMAN_SCREENSHOT_POSER="$neutral" \
    build/tests/test_qt >/dev/null
ls -l docs/*.png
