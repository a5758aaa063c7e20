#!/bin/sh
# In a copy of the tree without .git (as a release tarball or git archive
# gives it), the lint steps find the same files as in the checkout and run.
# Usage: tree_test.sh SOURCE_DIR
# Exit 77 (skipped) when the source is not a git checkout or clang-format is missing.
set -eu
source=$1
git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  { echo "SKIP: $source is not a git checkout"; exit 77; }
command -v clang-format >/dev/null 2>&1 || { echo "SKIP: clang-format is not installed"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
(cd "$source" && tar -cf - --exclude=./build --exclude=./.git .) | tar -xf - -C "$tmp"

for patterns in "'*.cpp' '*.h'" "'runtime/*.cpp' 'console/*.cpp' 'terminal/*.cpp' 'installer/*.cpp'"; do
  eval "\"$source/scripts/source_files\" $patterns" >"$tmp.checkout"
  eval "\"$tmp/scripts/source_files\" $patterns" >"$tmp.tree"
  [ -s "$tmp.tree" ] || fail "no files for $patterns without git"
  cmp -s "$tmp.checkout" "$tmp.tree" ||
    { fail "the files of $patterns differ without git:"; diff "$tmp.checkout" "$tmp.tree" || true; }
done
rm -f "$tmp.checkout" "$tmp.tree"
for check in check_format "check_includes ." "check_layout ."; do
  (cd "$tmp" && eval "scripts/$check") >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "$check without git"; }
done

[ $failures -eq 0 ] || exit 1
echo "tree: without .git the lint steps list the checkout's files and pass"
