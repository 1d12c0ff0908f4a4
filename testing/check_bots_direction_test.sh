#!/bin/sh
# The bots direction check on a planted tree: it passes while each folder includes only the folders
# before it, and fails on an include of a later folder and on a source file at the bots folder's top.
# Usage: check_bots_direction_test.sh CHECK_SCRIPT
set -eu
check=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
bots=$root/desktop/bots
mkdir -p "$bots/lower" "$bots/upper"
printf 'add_subdirectory(lower)\nadd_subdirectory(upper)\n' >"$bots/CMakeLists.txt"
printf '#include "desktop/bots/lower/a.hpp"\n' >"$bots/lower/b.cpp"
printf '#include "desktop/bots/lower/a.hpp"\n' >"$bots/upper/c.cpp"
expect() {
  want=$1
  shift
  if "$check" "$root" >"$root.out" 2>&1; then got=0; else got=1; fi
  if [ "$got" != "$want" ]; then
    echo "$*: expected exit $want, got $got"
    cat "$root.out"
    rm -f "$root.out"
    exit 1
  fi
  rm -f "$root.out"
}
expect 0 "downward includes"
printf '#include "desktop/bots/upper/c.hpp"\n' >>"$bots/lower/b.cpp"
expect 1 "an upward include"
sed -i '$d' "$bots/lower/b.cpp"
expect 0 "the upward include removed"
printf '#include "desktop/bots/lower/a.hpp"\n' >"$bots/loose.cpp"
expect 1 "a source file at the top"
echo "the check refuses upward includes and loose sources"
