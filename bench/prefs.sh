#!/bin/sh
# Library preferences benchmark: a LibraryPrefs.xml of about 1 MiB (some 4,500 content
# folders, each with a nested Library element) read by tallyman-cli --library-prefs, whole
# process, best of 5. Prints figures.
# usage: bench/prefs.sh   (builds a Release tree in build-bench/)
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYMAN_TESTS=OFF >/dev/null
cmake --build build-bench --target tallyman-cli >/dev/null
dir=$(mktemp -d /tmp/tallyman-prefs-XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/P/Runtime/Libraries/Props"
printf '{\nprop a\n\t{\n\t}\n}\n' > "$dir/P/Runtime/Libraries/Props/a.pp2"
{
    echo '<?xml version="1.0"?>'
    echo '<LibraryPreferences curFolder="0" version="13">'
    i=0
    while [ $i -lt 4500 ]; do
        echo "  <ContentFolder folder=\"$dir/C$i/Runtime/libraries\" index=\"$i\" searchIndexed=\"1\">"
        echo "    <Library name=\"Figures\" folder=\"$dir/C$i/Runtime/libraries/character\"/>"
        echo "  </ContentFolder>"
        i=$((i + 1))
    done
    echo '</LibraryPreferences>'
} > "$dir/LibraryPrefs.xml"
[ "$(wc -c < "$dir/LibraryPrefs.xml")" -le 1048576 ] || { echo "the file is over 1 MiB: it would be refused"; exit 1; }
now() { date +%s%N; }
best=999999
for i in 1 2 3 4 5; do
    t0=$(now)
    build-bench/tallyman-cli --poser "$dir/P" --library-prefs "$dir/LibraryPrefs.xml" \
        scan "$dir/P/Runtime/Libraries/Props/a.pp2" >/dev/null 2>&1 || true
    t1=$(now)
    ms=$(( (t1 - t0) / 1000000 )); [ "$ms" -lt "$best" ] && best=$ms
done
echo "LibraryPrefs.xml: $(wc -c < "$dir/LibraryPrefs.xml") bytes, 4500 content folders (none there)"
echo "tallyman-cli --library-prefs ... scan (one small file): best of 5 ${best} ms (target well under 1000)"
