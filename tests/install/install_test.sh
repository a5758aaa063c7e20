#!/bin/sh
# Installs the build into a temporary DESTDIR and into a --prefix, checks
# the files, renders the man page, and checks that the binary needs no
# shared library beyond libc, libm and libtinfo (the release links even
# those in) and the EXTRA ones the build links on purpose (the C++ run-time
# when it is not linked in, the sanitizers' run-times).
# The installed binary must run from where it was installed and show the
# version of project(); scripts/uninstall, given the install's manifest,
# removes every file it installed.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR SELF_CONTAINED(0|1) VERSION [EXTRA...]
# EXTRA: libraries by name without .so (libstdc++).
# Exit 77 (skipped) when man is missing.
set -eu
cmake=$1 build=$2 source=$3 self_contained=$4 version=$5
shift 5
allowed="libc libm libtinfo ld-linux-x86-64 ld-linux $*"
command -v man >/dev/null 2>&1 || { echo "SKIP: man is not installed"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR="$tmp/dest" "$cmake" --install "$build" --prefix /usr >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; fail "cmake --install with DESTDIR"; }
"$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; fail "cmake --install with --prefix"; }

for root in "$tmp/dest/usr" "$tmp/prefix"; do
  [ -x "$root/bin/vninstal" ] || fail "$root/bin/vninstal missing or not executable"
  [ -f "$root/share/man/man1/vninstal.1" ] || fail "$root/share/man/man1/vninstal.1 missing"
  cmp -s "$source/LICENSE" "$root/share/doc/vninstal/copyright" ||
    fail "$root/share/doc/vninstal/copyright is not the LICENSE"
done
# Nothing else is installed.
( cd "$tmp/dest" && find . -type f | sort ) >"$tmp/files"
printf '%s\n' ./usr/bin/vninstal ./usr/share/doc/vninstal/copyright \
  ./usr/share/man/man1/vninstal.1 >"$tmp/expected"
cmp -s "$tmp/expected" "$tmp/files" || { fail "installed files differ:"; diff "$tmp/expected" "$tmp/files" || true; }

page="$tmp/dest/usr/share/man/man1/vninstal.1"
if [ -f "$page" ]; then
  MANWIDTH=80 man --warnings -l "$page" >"$tmp/page" 2>"$tmp/warnings" || fail "man failed"
  [ -s "$tmp/warnings" ] && { cat "$tmp/warnings"; fail "man printed warnings"; }
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
    grep -q "^$section\$" "$tmp/page" || fail "man page lacks the section $section"
  done
  for status in 0 1 2 255 3 4 5 101 150 151 152 160 161 162; do
    grep -Eq "^       $status\b" "$tmp/page" || fail "man page lacks the exit status $status"
  done
fi

binary="$tmp/dest/usr/bin/vninstal"
if [ -x "$binary" ]; then
  mkdir "$tmp/run"
  first=$(cd "$tmp/run" && timeout 10 "$binary" --version </dev/null 2>&1 | head -n 1) || true
  [ "$first" = "vninstal (Varnicle) $version" ] ||
    fail "the installed vninstal --version printed \"$first\""
  [ -z "$(ls -A "$tmp/run")" ] || fail "--version left files: $(ls -A "$tmp/run")"
fi
if [ -f "$binary" ]; then
  if command -v readelf >/dev/null 2>&1; then
    needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  else
    needed=$(ldd "$binary" | awk '{print $1}' | sed 's|.*/||' | grep -v '^linux-vdso')
  fi
  [ "$self_contained" = 1 ] && form=self-contained || form=linked
  for lib in $needed; do
    case " $allowed " in
      *" ${lib%%.so*} "*) ;;
      *) fail "vninstal ($form) needs $lib at run time, beyond:$(printf ' %s' $allowed)" ;;
    esac
  done
  echo "needed ($form): $(echo ${needed:-nothing})"
fi

# What the last install (the --prefix one) put in place, removed by its manifest.
"$source/scripts/uninstall" "$build/install_manifest.txt" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; fail "scripts/uninstall failed"; }
left=$(cd "$tmp/prefix" && find . -type f -o -type d -name vninstal)
[ -z "$left" ] || fail "scripts/uninstall left: $(echo $left)"

[ $failures -eq 0 ] || exit 1
echo "install: files, man page, uninstall; the libraries needed are within:$(printf ' %s' $allowed)"
