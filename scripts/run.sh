#!/bin/sh
# Builds tallyman and shows what it finds in the bundled example figure: its error log
# and its listing (with materials and alternate geometries shown).
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tallyman-cli
figure=examples/Poser/Runtime/Libraries/Character/Tallyman/Mannequin.cr2
echo "== tallyman-cli errors $figure"
build/tallyman-cli --poser examples/Poser errors "$figure" || true
echo "== tallyman-cli list $figure"
build/tallyman-cli --poser examples/Poser --toggle LA list "$figure" || true
