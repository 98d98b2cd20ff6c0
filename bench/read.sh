#!/bin/sh
# Reader benchmark: a ~100 MB scene read beside `wc -l` on the same file, peak memory
# against the file's size, the same scene stored gzip-compressed beside `gzip -dc` and the
# plain read, the compressed read as a user pays it (a whole tallyman-cli process) beside
# the floor of any such read (bench_floor: inflate into fresh memory and build the line
# table, nothing more) for the 100 MB scene and a 2 MB one, the plain read beside its own
# floor (bench_floor plain) the same way, and the cost of 10,000 items against 1,000.
# Prints figures.
# usage: bench/read.sh [MB]   (builds a Release tree in build-bench/)
set -e
cd "$(dirname "$0")/.."
mb=${1:-100}
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYMAN_TESTS=OFF >/dev/null
cmake --build build-bench --target bench_read bench_floor tallyman-cli >/dev/null
b=build-bench/bench/bench_read
file=$(mktemp /tmp/tallyman-scene-XXXXXX.pz3)
gz="${file%.pz3}.pzz"
small="${file%.pz3}-2mb.pz3"
smallgz="${file%.pz3}-2mb.pzz"
poser=$(mktemp -d /tmp/tallyman-poser-XXXXXX)
trap 'rm -rf "$file" "$gz" "$small" "$smallgz" "$poser"' EXIT
$b scene "$file" "$mb"
size=$(wc -c < "$file")
now() { date +%s%N; }
best() { # best wall time in ms of 5 runs of a command
    b_ms=999999
    for i in 1 2 3 4 5; do
        t0=$(now); "$@" >/dev/null; t1=$(now)
        ms=$(( (t1 - t0) / 1000000 )); [ "$ms" -lt "$b_ms" ] && b_ms=$ms
    done
    echo "$b_ms"
}
cat "$file" >/dev/null # warm the page cache for both
wc_ms=$(best wc -l "$file")
out=$($b read "$file" 5)
read_ms=$(echo "$out" | awk '/^read_ms/ {print $2}')
peak_kb=$(echo "$out" | awk '/^peak_kb/ {print $2}')
echo "file: $size bytes, $(echo "$out" | awk '/^lines/ {print $2}') lines, $(echo "$out" | awk '/^items/ {print $2}') items"
first_ms=$(echo "$out" | awk '/^first_ms/ {print $2}')
echo "wc -l: ${wc_ms} ms   read: ${read_ms} ms (first read in the process: ${first_ms} ms)   ratio: $(awk "BEGIN {printf \"%.2f\", $read_ms / ($wc_ms > 0 ? $wc_ms : 1)}") (target <= 2)"
echo "peak memory: $((peak_kb / 1024)) MB   limit 1.5 x file + 20 MB: $(( size * 3 / 2 / 1048576 + 20 )) MB"
gzip -c "$file" > "$gz"
gunzip_ms=$(best gzip -dc "$gz")
gzout=$($b read "$gz" 5)
gzread_ms=$(echo "$gzout" | awk '/^read_ms/ {print $2}')
echo "compressed: $(wc -c < "$gz") bytes   gzip -dc: ${gunzip_ms} ms   read: ${gzread_ms} ms   ratio to gzip -dc + plain read: $(awk "BEGIN {printf \"%.2f\", $gzread_ms / ($gunzip_ms + $read_ms)}") (target <= 1.2)"
echo "peak memory reading it: $(( $(echo "$gzout" | awk '/^peak_kb/ {print $2}') / 1024 )) MB"
i1=$($b items 1000 50 | awk '{print $4}')
i10=$($b items 10000 20 | awk '{print $4}')
echo "1,000 items: ${i1} ms   10,000 items: ${i10} ms   ratio: $(awk "BEGIN {printf \"%.2f\", $i10 / $i1}") (target <= 12)"

# Whole processes, one read each, as a user's tallyman-cli or a window's first read pays
# it: the median of nine runs of each, the floor the faster of its two inflaters.
median_ms() { # median_ms RUNS COMMAND...
    m_n=$1; shift
    for i in $(seq "$m_n"); do
        t0=$(now); "$@" >/dev/null 2>&1 || true; t1=$(now)
        echo $(( (t1 - t0) / 1000000 ))
    done | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}
mkdir -p "$poser/Runtime"
# The plain read the same way: against the floor program's plain read (the file into fresh
# memory, each line end a NUL, the line table), and a process that reads nothing.
cat "$file" >/dev/null
pfloor=$(median_ms 9 build-bench/bench/bench_floor plain "$file")
pcli=$(median_ms 9 build-bench/tallyman-cli --poser "$poser" errors "$file")
echo "whole process, plain ${size} bytes: floor ${pfloor} ms   tallyman-cli errors ${pcli} ms   ratio: $(awk "BEGIN {printf \"%.2f\", $pcli / ($pfloor > 0 ? $pfloor : 1)}") (target <= 1.25)"
echo "a process that reads nothing (tallyman-cli --version): $(median_ms 21 build-bench/tallyman-cli --version) ms"
$b scene "$small" 2
gzip -c "$small" > "$smallgz"
for z in "$gz" "$smallgz"; do
    cat "$z" >/dev/null
    isal=$(median_ms 9 build-bench/bench/bench_floor isal "$z")
    deflate=$(median_ms 9 build-bench/bench/bench_floor libdeflate "$z")
    floor=$(( isal < deflate ? isal : deflate ))
    cli=$(median_ms 9 build-bench/tallyman-cli --poser "$poser" errors "$z")
    echo "whole process, $(wc -c < "$z") compressed bytes: floor ${floor} ms (ISA-L ${isal}, libdeflate ${deflate})   tallyman-cli errors ${cli} ms   ratio: $(awk "BEGIN {printf \"%.2f\", $cli / ($floor > 0 ? $floor : 1)}") (target <= 1.25)"
done
peak=$( { /usr/bin/time -f "%M" build-bench/tallyman-cli --poser "$poser" errors "$gz" >/dev/null; } 2>&1 | tail -1)
echo "peak memory of that process for the 100 MB scene: $((peak / 1024)) MB (at most 142)"
