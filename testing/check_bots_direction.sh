#!/bin/sh
# Fails when a bots folder includes a header of a folder that comes after it in
# desktop/bots/CMakeLists.txt (the folders' order is their layering), or when a source file sits at
# desktop/bots/ itself. Usage: check_bots_direction.sh SOURCE_DIR
set -eu
cd "$1"
bots=desktop/bots
folders=$(sed -n 's/^add_subdirectory(\([a-z_]*\))$/\1/p' "$bots/CMakeLists.txt")
if [ -z "$folders" ]; then
  echo "$bots/CMakeLists.txt lists no folders"
  exit 1
fi
list() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- "$1"
  else
    find "$1" -type f 2>/dev/null || true
  fi
}
failed=0
top=$(list "$bots" | grep -E "^$bots/[^/]+\.(cpp|hpp|h)$" || true)
if [ -n "$top" ]; then
  echo "source files at $bots/ itself (each belongs in one of its folders):"
  echo "$top"
  failed=1
fi
# Each folder may include the folders before it and itself; every later folder is refused.
later=$(echo "$folders" | tr '\n' ' ')
for folder in $folders; do
  later=${later#"$folder "}
  [ -n "$later" ] || break
  refused=$(echo "$later" | sed 's/ *$//; s/ /|/g')
  found=$(list "$bots/$folder" | grep -E '\.(cpp|hpp|h)$' | tr '\n' '\0' |
    xargs -0 -r grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]$bots/($refused)/" || true)
  if [ -n "$found" ]; then
    echo "$bots/$folder/ includes a folder that comes after it:"
    echo "$found"
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1
echo "each bots folder includes only itself and the folders before it"
