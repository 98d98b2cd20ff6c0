#!/bin/sh
# Writes what tallyman-cli prints for every Poser file of the examples and the corpus
# (errors, items, list, check) and a JSON scan of each tree into one folder, so that two
# builds can be compared byte for byte: sh scripts/snapshot.sh CLI OUTDIR; diff -r A B.
# The scan's "elapsed" line is left out.
set -e
cli=$(realpath "$1")
out=$(realpath -m "$2")
cd "$(dirname "$0")/.."
mkdir -p "$out"
n=0
snap() { # snap POSER FILE...
    poser=$1
    shift
    for f in "$@"; do
        n=$((n + 1))
        for c in errors items list check; do
            "$cli" --poser "$poser" "$c" "$f" >"$out/$n.$c" 2>&1 || echo "exit $?" >>"$out/$n.$c"
        done
        echo "$n $f" >>"$out/index"
    done
    "$cli" --poser "$poser" scan --jobs 2 --format json "$poser" 2>&1 | grep -v '^elapsed' >"$out/scan.$(basename "$poser").json" || true
}
find examples/Poser -type f \( -iname '*.cr2' -o -iname '*.pp2' -o -iname '*.pz3' -o -iname '*.pz2' -o -iname '*.lt2' -o -iname '*.cm2' -o -iname '*.fc2' -o -iname '*.hr2' -o -iname '*.hd2' -o -iname '*.mt5' -o -iname '*.mc6' -o -iname '*.mz5' -o -iname '*.mcz' \) | sort >/tmp/snapshot.$$
# shellcheck disable=SC2046
snap "$PWD/examples/Poser" $(cat /tmp/snapshot.$$)
corpus=../shared/corpus
if [ -d "$corpus" ]; then
    IFS='
'
    snap "$(realpath $corpus/antonia)" $(find "$(realpath $corpus/antonia)" -type f \( -iname '*.cr2' -o -iname '*.pz2' -o -iname '*.lt2' \) | sort)
    snap "$(realpath $corpus/reality/assets/Poser/Reality)" $(find "$(realpath $corpus/reality)" -type f \( -iname '*.pp2' -o -iname '*.pz3' -o -iname '*.lt2' \) | sort)
fi
rm -f /tmp/snapshot.$$
echo "$n files"
