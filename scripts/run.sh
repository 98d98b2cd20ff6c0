#!/bin/sh
# Builds tallyman and opens its window on the bundled example scene. The start folder is
# build/run: it gets a settings file naming the bundled example Poser folder, and the
# help text. Without a display (no X or Wayland), run it under xvfb-run, or read the
# listing it prints instead.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tallyman tallyman-cli
here=$(pwd)
mkdir -p build/run
printf '[poserinfo]\nposeraddr=%s\n' "$here/examples/Poser" > build/run/tallyman.ini
cp docs/tallyman_readme.txt build/run/
scene="$here/examples/Poser/Runtime/Libraries/Scene/Tallyman/Workshop.pz3"
cd build/run
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
    exec "$here/build/tallyman" "$scene"
fi
echo "No display here: run 'xvfb-run -a sh scripts/run.sh' for the window. Its listing:"
"$here/build/tallyman-cli" list "$scene" || true
