#!/bin/sh
# Makes the packages into dist/: the Debian package (the programs, the help text, the
# desktop entry, the icons, the Poser file types; its dependencies computed from the
# programs) and the Windows zip (tallyman.exe, tallyman-cli.exe, the help text, the
# README as text and the licence). Installs what it needs when missing (Debian/Ubuntu).
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
for p in dpkg-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || {
        if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi
        $sudo apt-get install -y -qq --no-install-recommends "$p" >/dev/null
    }
done
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYMAN_TESTS=OFF \
    -DTALLYMAN_BENCH=OFF >/dev/null
cmake --build build-package -j "$jobs" --target tallyman tallyman-cli debiandocs
rm -rf build-package/packages
(cd build-package && cpack -G DEB >/dev/null)
mkdir -p dist
cp build-package/packages/*.deb dist/
WINDOWS_TESTS=0 sh scripts/windows.sh
cp build-win/tallyman-*-windows-x64.zip dist/
ls -l dist
