#!/bin/sh
# Renders one input through every built-in and factory preset file with two
# quavel-render binaries and prints, per preset, the peak of the difference
# between the two renders in dBFS ("identical" when the files match sample for
# sample), then the largest difference over all presets.
#
#   tools/compare-renders.sh OLD-RENDER NEW-RENDER INPUT.wav [extra render options]
set -eu
if [ $# -lt 3 ]; then
    echo "usage: $0 OLD-RENDER NEW-RENDER INPUT.wav [render options]" >&2
    exit 2
fi
old=$1 new=$2 input=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
worst=-inf
worstName=none
identical=0
total=0
resources=$(cd "$(dirname "$0")/../resources" && pwd)
for file in "$resources"/builtin/*.json "$resources"/presets/*.json; do
    stem=$(basename "$(dirname "$file")")/$(basename "$file" .json)
    "$old" "$input" "$work/old.wav" --preset "$file" "$@" >/dev/null
    "$new" "$input" "$work/new.wav" --preset "$file" "$@" >/dev/null
    total=$((total + 1))
    if cmp -s "$work/old.wav" "$work/new.wav"; then
        identical=$((identical + 1))
        echo "$stem identical"
        continue
    fi
    peak=$(sox -m -v 1 "$work/old.wav" -v -1 "$work/new.wav" -n stats 2>&1 | awk '/^Pk lev dB/ {print $4}')
    echo "$stem $peak dBFS"
    worst=$(awk -v a="$worst" -v b="$peak" 'BEGIN { if (a == "-inf" || b + 0 > a + 0) print b; else print a }')
    [ "$worst" = "$peak" ] && worstName=$stem
done
echo "presets: $total, identical: $identical, largest difference: $worst dBFS ($worstName)"
