#!/bin/sh
# Library scan benchmark: a generated library of about 2,000 Poser files (50 KB to 2 MB,
# plain and compressed) over a Poser folder and three runtimes; the scan with one worker
# beside the floor (every file read into memory and split into lines, in one process),
# two workers beside one (and the floor in two threads beside one: what the machine gives
# two), the peak memory of each, and the fix command's dry run beside the scan (each folder
# listed once). Prints figures.
# usage: bench/scan.sh [FILES]   (builds a Release tree in build-bench/; 10000 for the
# large library whose peak memory should stay near that of the small one)
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYMAN_TESTS=OFF >/dev/null
cmake --build build-bench --target bench_scan >/dev/null
b=build-bench/bench/bench_scan
dir=$(mktemp -d /tmp/tallyman-library-XXXXXX)
trap 'rm -rf "$dir"' EXIT
$b make "$dir" "${1:-2000}"
field() { echo "$1" | awk -v k="$2" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}'; }
$b floor "$dir" >/dev/null # warm the page cache
# The best of five alternating runs of each: a virtual machine's neighbours slow single
# runs by a fifth and more, and the best is the closest to a quiet machine.
quickest() { # quickest LINE...: the line with the smallest "ms" field
    for l in "$@"; do echo "$l"; done | awk '{for (i = 1; i < NF; i++) if ($i == "ms") print $(i + 1), $0}' |
        sort -n | head -1 | cut -d' ' -f2-
}
floor=$($b floor "$dir")
floor2=$($b floor "$dir" 2)
one=$($b scan "$dir" 1)
two=$($b scan "$dir" 2)
for i in 2 3 4 5; do
    floor=$(quickest "$floor" "$($b floor "$dir")")
    floor2=$(quickest "$floor2" "$($b floor "$dir" 2)")
    one=$(quickest "$one" "$($b scan "$dir" 1)")
    two=$(quickest "$two" "$($b scan "$dir" 2)")
done
largest=$(find "$dir/P/Runtime/Libraries" -type f -printf '%s\n' | sort -n | tail -1)
echo "$floor"
echo "$floor2"
echo "$one"
echo "$two"
awk -v f="$(field "$floor" ms)" -v f2="$(field "$floor2" ms)" -v a="$(field "$one" ms)" \
    -v b="$(field "$two" ms)" 'BEGIN {
        printf "scan --jobs 1 / floor: %.2f (target <= 1.35)   --jobs 1 / --jobs 2: %.2f (target >= 1.8)\n", a / f, a / b
        printf "the floor in two threads: %.2f times as fast as in one (what this machine gives)\n", f / f2 }'
# Under load: one other core-bound process running the whole time, as a build or a game
# beside the scan would; the best of three of each.
yes >/dev/null &
hog=$!
lone=$($b scan "$dir" 1)
ltwo=$($b scan "$dir" 2)
for i in 2 3; do
    lone=$(quickest "$lone" "$($b scan "$dir" 1)")
    ltwo=$(quickest "$ltwo" "$($b scan "$dir" 2)")
done
kill $hog
awk -v a="$(field "$lone" ms)" -v b="$(field "$ltwo" ms)" \
    'BEGIN { printf "under load (one core-bound process beside it): --jobs 1 %.0f ms, --jobs 2 %.0f ms, ratio %.2f\n", a, b, a / b }'
fix=$($b fix "$dir" 2)
echo "$fix"
awk -v a="$(field "$fix" ms)" -v b="$(field "$two" ms)" \
    'BEGIN { printf "fix --dry-run / scan, 2 jobs each: %.2f (target <= 1.3)\n", a / b }'
echo "largest file $largest bytes; peak memory with 2 jobs $(field "$two" peak_kb) KiB, 2 x (largest x 1.5 + 20 MB) = $(( 2 * (largest * 3 / 2 + 20971520) / 1024 )) KiB plus the listing cache"
