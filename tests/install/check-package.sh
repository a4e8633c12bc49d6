#!/bin/bash
# Builds the Debian package from the built tree (as `make deb` does) into a
# scratch folder and inspects it without installing it: its name carries the
# version, it holds exactly the files of a /usr install, its control file
# names the package of every shared library the binaries link, its changelog
# is of this version, and lintian finds no error.
#
#   check-package.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR VERSION
set -euo pipefail
build=$1 source=$2 scratch=$3 version=$4
. "$(dirname "$0")/expected-files.sh"

rm -rf "$scratch"
mkdir -p "$scratch"
cpack --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$scratch"/*.deb)
[ ${#debs[@]} = 1 ] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "${deb##*/}" = "quavel_${version}_${arch}.deb" ] || fail "package named ${deb##*/}"

# Regular files only; folders come with them.
expected_files lib/vst3 lib/lv2 bin share "$source" | sed 's|^|usr/|' | sort >"$scratch/expected"
dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { sub(/^\.\//, "", $6); print $6 }' | sort >"$scratch/actual"
compare_lists "$scratch/expected" "$scratch/actual" || fail "the package holds other files than expected"

# Every shared library a binary needs belongs to a package that Depends names.
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "no Depends field"
# The package names of Depends, one per line (alternatives too).
depends_names=$(tr ',|' '\n' <<<"$depends" | awk 'NF { print $1 }')
dpkg-deb -x "$deb" "$scratch/root"
libraries=$(ldconfig -p)
# The package that owns a library: by its path as the loader finds it, else by
# the path with its links resolved (merged /usr).
owner_of() {
    local found
    for candidate in "$1" "$(readlink -f "$1")"; do
        found=$(dpkg -S "$candidate" 2>/dev/null | sed -n '1s/:.*//p') || true
        if [ -n "$found" ]; then
            echo "$found"
            return
        fi
    done
}
missing=""
checked=0
sonames=$(find "$scratch/root" -type f \( -name '*.so' -o -path '*/usr/bin/*' \) -exec readelf -d {} + |
    sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
for soname in $sonames; do
    path=$(awk -v n="$soname" '$1 == n && /x86-64/ { print $NF }' <<<"$libraries" | sed -n 1p)
    [ -n "$path" ] || fail "a binary needs $soname, which is not on this machine"
    owner=$(owner_of "$path")
    [ -n "$owner" ] || fail "no package owns $path"
    checked=$((checked + 1))
    grep -Fxq "$owner" <<<"$depends_names" || missing="$missing $owner($soname)"
done
[ "$checked" -gt 0 ] || fail "no linked libraries found in the package's binaries"
[ -z "$missing" ] || fail "Depends ($depends) lacks:$missing"

# The changelog's latest entry is this version (a version bump needs an entry
# in resources/package/changelog).
head=$(zcat "$scratch/root/usr/share/doc/quavel/changelog.gz" | sed -n 1p)
[ "${head%%)*}" = "quavel ($version" ] || fail "changelog starts with '$head', not version $version"

lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || { cat "$scratch/lintian.log"; fail "lintian reports errors"; }
grep -v "root privileges" "$scratch/lintian.log" || true
# The package and lintian's report stay for a look; the staging trees go.
rm -rf "$scratch/root" "$scratch/_CPack_Packages"
echo "package ${deb##*/}: $(wc -l <"$scratch/expected") files; Depends: $depends"
