#!/bin/sh
# A plain configure where only the compiler, CMake and libncurses-dev are
# found (pkg-config and GoogleTest hidden): it must succeed and leave the
# tests out with one line naming the package; VN_TESTS=ON must stop with an
# error that names it.
# Usage: configure_test.sh CMAKE SOURCE_DIR CXX_COMPILER
set -eu
cmake=$1 source=$2 cxx=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
hidden="-DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"

if "$cmake" -S "$source" -B "$tmp/plain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
    $hidden >"$tmp/plain.log" 2>&1; then
  lines=$(grep -c '^-- Tests left out: .*libgtest-dev' "$tmp/plain.log" || true)
  [ "$lines" = 1 ] || { cat "$tmp/plain.log"; fail "not one line saying the tests are left out"; }
  grep -q 'add_test\|gtest_discover' "$tmp/plain/CTestTestfile.cmake" 2>/dev/null &&
    fail "the tests are still in the build"
  grep -qi 'warning' "$tmp/plain.log" && { cat "$tmp/plain.log"; fail "the configure warned"; }
else
  cat "$tmp/plain.log"
  fail "the plain configure without pkg-config and GoogleTest failed"
fi

if "$cmake" -S "$source" -B "$tmp/asked" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
    $hidden -DVN_TESTS=ON >"$tmp/asked.log" 2>&1; then
  fail "VN_TESTS=ON without GoogleTest configured"
else
  grep -q 'libgtest-dev' "$tmp/asked.log" || { cat "$tmp/asked.log"; fail "the error does not name libgtest-dev"; }
fi

[ $failures -eq 0 ] || exit 1
echo "configure: without pkg-config and GoogleTest, the tests left out in one line; VN_TESTS=ON an error"
