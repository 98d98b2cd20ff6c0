#!/bin/sh
# Checks the code's formatting, then builds and runs every test: warnings as errors, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the scan's tests under ThreadSanitizer, then the reader's
# fuzzer for a while (FUZZ_SECONDS, 60), then the Windows build under Wine (skipped with
# WINDOWS=0).
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
passed=0
# Runs ctest on a build tree and adds its tests to the count; stops at a failure.
runctest() {
    dir=$1
    shift
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" >"$dir/ctest.log" 2>&1 || {
        cat "$dir/ctest.log"
        f=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of.*/\1/p' "$dir/ctest.log")
        echo "$passed passed, ${f:-1} failed"
        exit 1
    }
    tail -3 "$dir/ctest.log"
    n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log")
    passed=$((passed + ${n:-0}))
}

echo "== formatting (.clang-format)"
# shellcheck disable=SC2046
if ! clang-format --dry-run --Werror $(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
        'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp') 2>"${TMPDIR:-/tmp}/tallyman-format.log"; then
    head -40 "${TMPDIR:-/tmp}/tallyman-format.log"
    echo "the code is not formatted as .clang-format says: run clang-format -i on the files above"
    echo "$passed passed, 1 failed"
    exit 1
fi
passed=$((passed + 1))

echo "== build and test (-Werror)"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYMAN_WERROR=ON >/dev/null
cmake --build build-test -j "$jobs"
runctest build-test

echo "== the Debian package"
rm -rf build-test/packages
(cd build-test && cpack -G DEB >cpack.log 2>&1) || { cat build-test/cpack.log; echo "$passed passed, 1 failed"; exit 1; }
sh scripts/checkpackages.sh deb build-test/packages/tallyman_*.deb || { echo "$passed passed, 1 failed"; exit 1; }
passed=$((passed + 1))

echo "== build and test under ASan + UBSan (inflating without ISA-L: libdeflate and zlib)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALLYMAN_WERROR=ON \
    -DTALLYMAN_SANITIZE=ON -DTALLYMAN_BENCH=OFF -DTALLYMAN_ISAL=OFF >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
runctest build-asan

echo "== the scan's and the product check's workers under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYMAN_WERROR=ON \
    -DTALLYMAN_TSAN=ON -DTALLYMAN_QT=OFF -DTALLYMAN_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target test_scan test_mend test_product tallyman-cli
export TSAN_OPTIONS=halt_on_error=1
runctest build-tsan -R "^(Scan|Mend|Product|Pack)\."

echo "== fuzz the reader (${FUZZ_SECONDS:-60} s), the compressed reader and the product check (half as long each)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALLYMAN_WERROR=ON -DTALLYMAN_FUZZ=ON -DTALLYMAN_TESTS=OFF -DTALLYMAN_BENCH=OFF -DTALLYMAN_QT=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_reader fuzz_compressed fuzz_product
rm -rf build-fuzz/work build-fuzz/work-gz build-fuzz/work-zip build-fuzz/gzseeds build-fuzz/zipseeds
# The compressed reader starts from the examples gzip-compressed, and runs half as long.
mkdir -p build-fuzz/gzseeds build-fuzz/zipseeds
for f in examples/Poser/Runtime/Libraries/*/Tallyman/*.*; do
    gzip -c "$f" > "build-fuzz/gzseeds/$(basename "$f").gz"
done
# The product check starts from each example as a product's zip (its path from Runtime).
for f in examples/Poser/Runtime/Libraries/*/Tallyman/*.*; do
    (cd examples/Poser && zip -q -X "$OLDPWD/build-fuzz/zipseeds/$(basename "$f").zip" "${f#examples/Poser/}")
done
fuzz() { # fuzz TARGET SECONDS SEEDS WORK
    if ! sh fuzz/run.sh "$PWD/build-fuzz/fuzz/$1" "$2" "$3" "$PWD/build-fuzz/$4" >"build-fuzz/$1.log" 2>&1; then
        tail -60 "build-fuzz/$1.log"
        echo "the fuzzer $1 found a problem; its input is in build-fuzz/$4/"
        echo "$passed passed, 1 failed"
        exit 1
    fi
    tail -4 "build-fuzz/$1.log"
    passed=$((passed + 1))
}
fuzz fuzz_reader "${FUZZ_SECONDS:-60}" "$PWD/examples/Poser/Runtime/Libraries" work
fuzz fuzz_compressed $(( ${FUZZ_SECONDS:-60} / 2 )) "$PWD/build-fuzz/gzseeds" work-gz
fuzz fuzz_product $(( ${FUZZ_SECONDS:-60} / 2 )) "$PWD/build-fuzz/zipseeds" work-zip

if [ "${WINDOWS:-1}" != 0 ]; then
    echo "== the Windows build, its tests under Wine"
    if ! sh scripts/windows.sh build-test; then
        echo "$passed passed, 1 failed"
        exit 1
    fi
    n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' build-win/ctest.log)
    passed=$((passed + ${n:-0} + 1))
    sh scripts/checkpackages.sh zip build-win/tallyman-*-windows-x64.zip || { echo "$passed passed, 1 failed"; exit 1; }
    passed=$((passed + 1))
fi
echo "$passed passed, 0 failed"
