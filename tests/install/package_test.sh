#!/bin/sh
# Builds the .deb with CPack into a temporary folder and checks its name,
# its control fields and its files.
# Usage: package_test.sh CPACK BUILD_DIR VERSION
# Exit 77 (skipped) when dpkg-deb or dpkg-shlibdeps is missing.
set -eu
cpack=$1 build=$2 version=$3
for tool in dpkg dpkg-deb dpkg-shlibdeps; do
  command -v $tool >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

(cd "$build" && "$cpack" -G DEB -B "$tmp" >"$tmp/log" 2>&1) || { cat "$tmp/log"; exit 1; }
deb="$tmp/vninstal_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$tmp"; fail "no $deb"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vninstal ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
for name in Section Priority Maintainer Description; do
  [ -n "$(field $name)" ] || fail "no $name field"
done
depends=$(field Depends)
echo "Depends: $depends"
for lib in libstdc++ libgcc libtermkey libunibilium; do
  echo "$depends" | grep -q "$lib" && fail "Depends names $lib"
done

dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' | sort >"$tmp/files"
printf '%s\n' ./usr/bin/vninstal ./usr/share/doc/vninstal/copyright \
  ./usr/share/man/man1/vninstal.1 >"$tmp/expected"
cmp -s "$tmp/expected" "$tmp/files" || { fail "package files differ:"; diff "$tmp/expected" "$tmp/files" || true; }

[ $failures -eq 0 ] || exit 1
echo "package: $(basename "$deb") as expected"
