#!/bin/sh
# The ctest entry `package`, in the optimised build only (VN_PACKAGE_TEST):
# it is slow. Builds the Debian package twice with scripts/build_package
# (without its tests), the second time from a copy of the source at another
# path, with every file a day older, another umask, time zone and locale,
# and checks
# - that the two .debs, and the two -dbgsym packages, are the same bytes;
# - that lintian --fail-on error,warning finds nothing (info and pedantic
#   tags are shown);
# - the control fields and the file list;
# - that the binary is linked to the system's libc and libtinfo and needs
#   no other shared library (the C++ run-time is linked in), each library's
#   package named in Depends;
# - that it is a PIE bound now, with RELRO, the stack protector and
#   fortified calls, holds no build path and prints its version.
# Usage: package_test.sh SOURCE_DIR VERSION   (KEEP=1 keeps the work folder)
# Exit 77 (skipped) when dpkg-buildpackage, debhelper or lintian is missing.
set -eu
source=$1 version=$2
for tool in dpkg-buildpackage dh lintian readelf; do
  command -v $tool >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

tmp=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
export JOBS=4 DEB_BUILD_OPTIONS=nocheck
arch=$(dpkg --print-architecture)
deb_name="vninstal_${version}_$arch.deb"

"$source/scripts/build_package" "$tmp/a" >/dev/null || exit 1

# The second copy: a longer path, every file a day older, another umask,
# time zone and locale.
mkdir -p "$tmp/b/a/much/longer/path"
copy="$tmp/b/a/much/longer/path/source"
mkdir "$copy"
(cd "$source" && tar -cf - --exclude=./build --exclude=./.git .) | tar -xf - -C "$copy"
find "$copy" -exec touch -h -d "$(date -d '1 day ago' '+%Y-%m-%d %H:%M:%S')" {} +
(umask 002 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 "$copy/scripts/build_package" "$tmp/b/out") >/dev/null || exit 1

# The package and its debug symbols.
for name in "$deb_name" "vninstal-dbgsym_${version}_$arch.deb"; do
  first="$tmp/a/$name" second="$tmp/b/out/$name"
  [ -f "$first" ] && [ -f "$second" ] || { ls "$tmp/a" "$tmp/b/out"; fail "no $name"; continue; }
  sha256sum "$first" "$second" | sed "s|$tmp/||"
  if ! cmp -s "$first" "$second"; then
    fail "the two builds of $name differ"
    rm -rf "$tmp/a.x" "$tmp/b.x"
    mkdir "$tmp/a.x" "$tmp/b.x"
    dpkg-deb -R "$first" "$tmp/a.x" && dpkg-deb -R "$second" "$tmp/b.x"
    diff -r "$tmp/a.x" "$tmp/b.x" || true
  fi
done
a="$tmp/a/$deb_name"
[ -f "$a" ] || exit 1

# Info and pedantic tags are shown; errors and warnings fail.
status=0
lintian --fail-on error,warning --display-info --pedantic "$a" >"$tmp/lintian" 2>&1 || status=$?
grep -v '^running with root privileges' "$tmp/lintian" || true
[ $status -eq 0 ] || fail "lintian found errors or warnings"

field() { dpkg-deb -f "$a" "$1"; }
[ "$(field Package)" = vninstal ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
depends=$(field Depends)
echo "Depends: $depends"
for lib in libc6 libtinfo6; do
  echo "$depends" | grep -q "\b$lib\b" || fail "Depends does not name $lib"
done

dpkg-deb -c "$a" | awk '{print $NF}' | grep -v '/$' | sort >"$tmp/files"
printf '%s\n' ./usr/bin/vninstal ./usr/share/doc/vninstal/changelog.gz \
  ./usr/share/doc/vninstal/copyright ./usr/share/lintian/overrides/vninstal \
  ./usr/share/man/man1/vninstal.1.gz >"$tmp/expected"
cmp -s "$tmp/expected" "$tmp/files" || { fail "package files differ:"; diff "$tmp/expected" "$tmp/files" || true; }

mkdir "$tmp/root"
dpkg-deb -x "$a" "$tmp/root"
binary="$tmp/root/usr/bin/vninstal"
head -n 1 "$tmp/root/usr/share/doc/vninstal/copyright" |
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
readelf -d "$binary" >"$tmp/dynamic"
for lib in libc.so.6 libtinfo.so.6; do
  grep -q "(NEEDED).*\[$lib\]" "$tmp/dynamic" || fail "the binary is not linked to $lib"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' "$tmp/dynamic")
echo "needed: $(echo $needed)"
for lib in $needed; do
  case "$lib" in
    libc.so.* | libm.so.* | libtinfo.so.* | ld-linux*.so.*) ;;
    *) fail "the binary needs $lib, beyond libc, libm and libtinfo" ;;
  esac
  # The package that brings it, as dpkg-shlibdeps finds it.
  owner=$(dpkg -S "*/$multiarch/$lib" 2>/dev/null | sed -n "s|^\([^:]*\)[^ ]*: .*/$lib\$|\1|p" | head -n 1)
  [ -n "$owner" ] || { fail "no installed package has $lib"; continue; }
  echo "$depends" | grep -Eq "(^|, )$owner( |,|\$)" || fail "Depends does not name $owner, which has $lib"
done
grep -q '(FLAGS_1).*NOW.*PIE' "$tmp/dynamic" || fail "the binary is not a PIE bound now"
readelf -lW "$binary" | grep -q GNU_RELRO || fail "the binary has no RELRO segment"
readelf -sW --dyn-syms "$binary" >"$tmp/symbols"
grep -q ' __stack_chk_fail' "$tmp/symbols" || fail "the binary has no stack protector"
grep -q ' __[a-z]*_chk@' "$tmp/symbols" || fail "the binary calls no fortified function"
for path in "$source" "$tmp"; do
  grep -qaF "$path" "$binary" && fail "the binary holds the build path $path"
done
version_line=$(LD_LIBRARY_PATH= "$binary" --version </dev/null | head -n 1)
[ "$version_line" = "vninstal (Varnicle) $version" ] || fail "--version printed \"$version_line\""

[ $failures -eq 0 ] || exit 1
echo "package: $deb_name the same from both builds, lintian clean, hardened, Depends: $depends"
