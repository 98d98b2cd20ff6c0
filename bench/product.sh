#!/bin/sh
# The product check benchmark: the scan bench library's Poser folder (about 1,500 Poser
# files) zipped from its Runtime as a maker ships it; `product` over the zip beside `scan
# --search none` over the same files unpacked, whole processes, the best of five each; and
# the product check's peak memory over a product of ten times the entries. Prints figures.
# usage: bench/product.sh [FILES]   (builds a Release tree in build-bench/; needs zip)
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYMAN_TESTS=OFF >/dev/null
cmake --build build-bench --target bench_scan tallyman-cli >/dev/null
b=build-bench/bench/bench_scan
cli=$PWD/build-bench/tallyman-cli
files=${1:-1500}
dir=$(mktemp -d /tmp/tallyman-product-XXXXXX)
trap 'rm -rf "$dir"' EXIT
$b make "$dir/small" "$files" >/dev/null
$b make "$dir/large" $((files * 10)) >/dev/null
(cd "$dir/small/P" && zip -qr -1 "$dir/small.zip" Runtime)
(cd "$dir/large/P" && zip -qr -1 "$dir/large.zip" Runtime)
# measure NAME COMMAND...: "NAME ms N peak_kb N" of one run (its output thrown away)
measure() {
    name=$1
    shift
    /usr/bin/time -f "%e %M" -o "$dir/time" "$@" >/dev/null 2>&1 || true
    tail -1 "$dir/time" | awk -v n="$name" '{ printf "%s ms %d peak_kb %d\n", n, $1 * 1000, $2 }'
}
field() { echo "$1" | awk -v k="$2" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}'; }
quickest() { # the line with the smallest "ms" field
    for l in "$@"; do echo "$l"; done | sort -t' ' -k3 -n | head -1
}
cd "$dir/small"
measure scan "$cli" scan --search none --poser P --format json P/Runtime >/dev/null # warm the cache
scan=$(measure scan "$cli" scan --search none --poser P --format json P/Runtime)
product=$(measure product "$cli" product --format json "$dir/small.zip")
for i in 2 3 4 5; do
    scan=$(quickest "$scan" "$(measure scan "$cli" scan --search none --poser P --format json P/Runtime)")
    product=$(quickest "$product" "$(measure product "$cli" product --format json "$dir/small.zip")")
done
large=$(measure product-10x "$cli" product --format json "$dir/large.zip")
echo "$(unzip -Z1 "$dir/small.zip" | wc -l) entries, $(du -k "$dir/small.zip" | cut -f1) KiB zipped"
echo "$scan"
echo "$product"
echo "$large ($(unzip -Z1 "$dir/large.zip" | wc -l) entries)"
awk -v s="$(field "$scan" ms)" -v p="$(field "$product" ms)" -v a="$(field "$product" peak_kb)" \
    -v b="$(field "$large" peak_kb)" \
    'BEGIN { printf "product / scan --search none: %.2f (target <= 1.5)   peak memory 10x entries / 1x: %.2f (target <= 1.2)\n", p / s, b / a }'
