# shellcheck shell=bash
# The files an install puts in place, one per line, relative to the install
# root, for the folders given: expected_files VST3 LV2 BIN DATA SOURCE_DIR.
# Sourced by the install and package checks.
expected_files() {
    local vst3=$1 lv2=$2 bin=$3 data=$4 source=$5 preset size
    for preset in "$source"/resources/presets/*.json; do
        preset=${preset##*/}
        echo "$vst3/Quavel.vst3/Contents/Resources/quavel/$preset"
        echo "$lv2/Quavel.lv2/Contents/Resources/quavel/$preset"
        echo "$data/quavel/presets/$preset"
    done
    echo "$vst3/Quavel.vst3/Contents/x86_64-linux/Quavel.so"
    for file in libQuavel.so manifest.ttl dsp.ttl ui.ttl; do
        echo "$lv2/Quavel.lv2/$file"
    done
    echo "$bin/quavel"
    echo "$bin/quavel-render"
    echo "$data/applications/quavel.desktop"
    for size in 16 22 24 32 48 64 128 256; do
        echo "$data/icons/hicolor/${size}x${size}/apps/quavel.png"
    done
    echo "$data/man/man1/quavel-render.1.gz"
    echo "$data/man/man1/quavel.1.gz"
    echo "$data/doc/quavel/copyright"
    echo "$data/doc/quavel/changelog.gz"
}

# Prints the lines that differ between two sorted lists, marked "missing"
# (only in the expected) and "unexpected" (only in the actual); fails when
# there are any.
compare_lists() {
    local expected=$1 actual=$2 report
    report=$(comm -3 "$expected" "$actual" | sed -e 's/^\t/unexpected: /' -e 's/^\([^u]\)/missing: \1/')
    if [ -n "$report" ]; then
        echo "$report"
        return 1
    fi
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
