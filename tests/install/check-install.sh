#!/bin/bash
# Installs the built tree into a scratch folder with the system layout (as
# root would, PREFIX /usr/local, through DESTDIR) or the user layout (HOME
# pointing into the scratch folder), and checks that every file is where it
# belongs and nothing else was written. Then uninstalls and checks that
# exactly the installed files and Quavel's own folders went, leaving files
# someone else put beside them.
#
#   check-install.sh system|user BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -euo pipefail
layout=$1 build=$2 source=$3 scratch=$4
. "$(dirname "$0")/expected-files.sh"

rm -rf "$scratch"
mkdir -p "$scratch"
manifest=$scratch/installed.cmake
case $layout in
system)
    tree=$scratch/tree
    root=/usr/local
    top=$tree$root
    export DESTDIR=$tree
    dirs="lib/vst3 lib/lv2 bin share"
    ;;
user)
    tree=$scratch/home
    root=$tree
    top=$tree
    unset DESTDIR
    dirs=".vst3 .lv2 .local/bin .local/share"
    ;;
*) fail "unknown layout $layout" ;;
esac
mkdir -p "$tree"

cmake -DQUAVEL_INSTALL_LAYOUT="$layout" -DCMAKE_INSTALL_PREFIX="$root" -DQUAVEL_INSTALL_MANIFEST="$manifest" \
    -P "$build/cmake_install.cmake" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "install failed"; }

# shellcheck disable=SC2086
expected_files $dirs "$source" | sed "s|^|${top#"$tree"}/|; s|^/||" | sort >"$scratch/expected"
(cd "$tree" && find . ! -type d | sed 's|^\./||' | sort) >"$scratch/actual"
compare_lists "$scratch/expected" "$scratch/actual" || fail "the $layout install wrote other files than expected"

read -r vst3 lv2 bin data <<<"$dirs"
for program in quavel quavel-render; do
    [ -x "$top/$bin/$program" ] || fail "$bin/$program is not executable"
done
"$top/$bin/quavel-render" --version >/dev/null || fail "the installed quavel-render does not run"
# The presets beside the binaries are the shipped ones.
diff -r "$source/resources/presets" "$top/$data/quavel/presets" || fail "installed presets differ from the shipped ones"
diff -r "$source/resources/presets" "$top/$vst3/Quavel.vst3/Contents/Resources/quavel" || fail "VST3 bundle presets differ"
# An icon theme only uses an icon whose size is its folder's.
for icon in "$top/$data"/icons/hicolor/*/apps/quavel.png; do
    folder=${icon%/apps/quavel.png}
    folder=${folder##*/}
    read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$icon")
    size="$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))x$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))"
    [ "$size" = "$folder" ] || fail "icon in $folder is $size"
done

# Files of others, inside a shared folder and beside the bundles, must stay.
mkdir -p "$top/$data/applications" "$top/$vst3/Other.vst3"
echo other >"$top/$data/applications/other.desktop"
echo other >"$top/$vst3/Other.vst3/other.so"
cmake -DQUAVEL_INSTALL_MANIFEST="$manifest" -P "$source/cmake/QuavelUninstall.cmake" >"$scratch/uninstall.log" ||
    { cat "$scratch/uninstall.log"; fail "uninstall failed"; }
remaining=$(cd "$top" && find . ! -type d | sed 's|^\./||' | sort | tr '\n' ' ')
others=$(printf '%s\n' "$data/applications/other.desktop" "$vst3/Other.vst3/other.so" | sort | tr '\n' ' ')
[ "$remaining" = "$others" ] ||
    fail "after uninstall, files left: $remaining"
for owned in "$vst3/Quavel.vst3" "$lv2/Quavel.lv2" "$data/quavel" "$data/doc/quavel"; do
    [ ! -e "$top/$owned" ] || fail "uninstall left $owned"
done
[ ! -e "$manifest" ] || fail "uninstall kept its list"
echo "$layout install: $(wc -l <"$scratch/expected") files in place, uninstall removed them"
