#!/usr/bin/env bash
# The fake Claude CLI leaves its folder as it found it: a run that imports its stream module writes
# no __pycache__ beside it (the folder is part of the checkout).
set -euo pipefail
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp -r "$1"/. "$folder"
rm -rf "$folder/__pycache__"
env -u PYTHONDONTWRITEBYTECODE "$folder/claude" auth status >/dev/null
if [ -e "$folder/__pycache__" ]; then
  echo "the fake Claude CLI wrote $(ls "$folder/__pycache__") into its folder"
  exit 1
fi
