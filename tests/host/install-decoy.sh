#!/bin/sh
# Usage: install-decoy.sh HOME LV2-BUNDLE VST3-BUNDLE
# Installs copies of the bundles where a user install puts them (HOME/.lv2,
# HOME/.vst3). The LV2 copy claims a newer micro version, which an LV2 host
# prefers over an older copy of the same URI wherever it finds it.
set -e
rm -rf "$1"
mkdir -p "$1/.lv2" "$1/.vst3"
cp -R "$2" "$1/.lv2/Quavel.lv2"
cp -R "$3" "$1/.vst3/Quavel.vst3"
ttl="$1/.lv2/Quavel.lv2/dsp.ttl"
grep -q 'lv2:microVersion' "$ttl"
sed -i 's/lv2:microVersion [0-9]*/lv2:microVersion 99/' "$ttl"
