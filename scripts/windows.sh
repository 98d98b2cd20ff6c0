#!/bin/sh
# The Windows build, from Linux: cross-compiled with mingw-w64 (tallyman.exe, the window,
# and tallyman-cli.exe), its imports checked (Windows' own DLLs only), every test run
# under Wine (the window's test inside Xvfb), and tallyman-cli.exe's outputs compared with
# the Linux build's (but line ends and path separators).
# usage: scripts/windows.sh [LINUX_BUILD]   (a Linux build tree holding tallyman-cli)
set -e
cd "$(dirname "$0")/.."
linux=${1:-build-test}
need=""
for p in g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 wine xvfb xauth; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need="$need $p"
done
if [ -n "$need" ]; then
    if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $need >/dev/null
fi
jobs=$(nproc 2>/dev/null || echo 2)
# pugixml (Poser's library preferences) and libzip (a product's zip) have no Windows package
# in Debian: their sources come from Debian's source packages, fetched (signed, checked)
# through a private apt list so the machine's sources stay as they are, and are built with
# the programs.
pugi=build-win/pugixml
libzip=build-win/libzip
if [ ! -f "$pugi/src/pugixml.cpp" ] || [ ! -f "$libzip/lib/zip.h" ]; then
    apt=$(mktemp -d)
    mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/get"
    . /etc/os-release
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$VERSION_CODENAME" > "$apt/parts/src.sources"
    o="-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$apt/parts -o Dir::State::Lists=$apt/lists"
    # shellcheck disable=SC2086
    apt-get $o update >/dev/null 2>&1
    # shellcheck disable=SC2086
    (cd "$apt/get" && apt-get $o source --download-only pugixml libzip >/dev/null 2>&1)
    rm -rf "$pugi" "$libzip"
    mkdir -p "$pugi" "$libzip"
    tar xzf "$apt"/get/pugixml_*.orig.tar.gz -C "$pugi" --strip-components=1
    tar xf "$apt"/get/libzip_*.orig.tar.* -C "$libzip" --strip-components=1
    rm -rf "$apt"
fi
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYMAN_WERROR=ON \
    -DTALLYMAN_PUGIXML_SOURCE="$PWD/$pugi/src" -DTALLYMAN_LIBZIP_SOURCE="$PWD/$libzip" >/dev/null
# Only what the zip holds when the tests are not run (the packages).
if [ "${WINDOWS_TESTS:-1}" = 0 ]; then
    cmake --build build-win -j "$jobs" --target tallyman tallyman-cli
else
    cmake --build build-win -j "$jobs"
fi

for exe in build-win/tallyman.exe build-win/tallyman-cli.exe; do
    for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z'); do
        case $dll in
            kernel32.dll|msvcrt.dll|user32.dll|gdi32.dll|shell32.dll|comdlg32.dll|ole32.dll|advapi32.dll) ;;
            *) echo "$exe needs $dll, which Windows does not have"; exit 1 ;;
        esac
    done
done
echo "imports: Windows' own DLLs only"

# The zip for Windows users: the two programs (without their debugging data), the help
# text, a README written for Windows (the project's README links pictures and names Linux
# folders) and the licence.
version=$(sed -n 's/#define TALLYMAN_VERSION "\(.*\)"/\1/p' build-win/generated/version.h)
stage=build-win/zip/tallyman-$version
rm -rf build-win/zip
mkdir -p "$stage"
for exe in tallyman.exe tallyman-cli.exe; do x86_64-w64-mingw32-strip -o "$stage/$exe" "build-win/$exe"; done
sed 's/$/\r/' docs/tallyman_readme.txt > "$stage/tallyman_readme.txt"
sed 's/$/\r/' docs/windows-readme.txt > "$stage/README.txt"
sed 's/$/\r/' LICENSE > "$stage/LICENSE.txt"
rm -f build-win/tallyman-*-windows-x64.zip
(cd build-win/zip && cmake -E tar cf "../tallyman-$version-windows-x64.zip" --format=zip "tallyman-$version")
echo "made build-win/tallyman-$version-windows-x64.zip"
[ "${WINDOWS_TESTS:-1}" = 0 ] && exit 0

export WINEDEBUG=-all WINEPREFIX="$PWD/build-win/wineprefix"
mkdir -p "$WINEPREFIX"
# The prefix, its services and its desktop start before ctest and hold none of its pipes.
cat > build-win/run-tests.sh <<'EOS'
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
rc=0
ctest --test-dir build-win --output-on-failure -j2 >build-win/ctest.log 2>&1 || rc=$?
# Wine now and then fails to start a test program (it ends at once, printing nothing):
# the failed tests run once more, alone; a test that fails again fails the run. Both
# logs are kept, and the summary says how many ran twice.
if [ $rc -ne 0 ]; then
    again=$(grep -c '^\s*[0-9]* - .*(Failed)$' build-win/ctest.log || true)
    if ctest --test-dir build-win --output-on-failure --rerun-failed >build-win/ctest-again.log 2>&1; then
        total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' build-win/ctest.log)
        echo "100% tests passed, 0 tests failed out of $total ($again run again alone: build-win/ctest-again.log)" >>build-win/ctest.log
        rc=0
    else
        cat build-win/ctest-again.log >>build-win/ctest.log
    fi
fi
wineserver -k </dev/null >/dev/null 2>&1 || true
exit $rc
EOS
if ! xvfb-run -a sh build-win/run-tests.sh; then
    cat build-win/ctest.log
    exit 1
fi
tail -3 build-win/ctest.log

# The same answers from both builds.
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }
poser="$PWD/examples/Poser"
same=0
for cmd in errors list check; do
    for f in Scene/Tallyman/Workshop.pz3 Character/Tallyman/Mannequin.cr2 Props/Tallyman/Ball.pp2 \
             Props/Tallyman/Crate.pp2 Props/Tallyman/Lamp.pp2 "Pose/Tallyman/Wave Hello.pz2"; do
        file="$poser/Runtime/Libraries/$f"
        # "if" keeps set -e from ending the run at a command's exit code of 1 or 2.
        lin=$(if "$linux/tallyman-cli" --poser "$poser" "$cmd" "$file" 2>&1; then echo "exit 0"; else echo "exit $?"; fi)
        win=$(if wine build-win/tallyman-cli.exe --poser "$(winpath "$poser")" "$cmd" "$(winpath "$file")" 2>&1 </dev/null; then echo "exit 0"; else echo "exit $?"; fi)
        win=$(printf '%s' "$win" | tr -d '\r' | sed "s#Z:##g; s#\\\\#/#g")
        if [ "$lin" != "$win" ]; then
            echo "tallyman-cli $cmd $f differs between Linux and Windows:"
            printf '%s\n' "$lin" > build-win/linux.txt
            printf '%s\n' "$win" > build-win/windows.txt
            diff build-win/linux.txt build-win/windows.txt || true
            exit 1
        fi
        same=$((same + 1))
    done
done
wineserver -k </dev/null >/dev/null 2>&1 || true
echo "tallyman-cli.exe answers as the Linux build: $same runs"
