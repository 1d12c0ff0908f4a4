#!/bin/sh
# Fails when the shared code (core/, rpc/, pty_daemon/) includes a header of one of the programs
# (desktop/, server/): dependencies point from the programs to the shared code, never back.
# Usage: check_include_direction.sh SOURCE_DIR
set -eu
cd "$1"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files -z -- core rpc pty_daemon; }
else
  list() { find core rpc pty_daemon -type f -print0 2>/dev/null || true; }
fi
found=$(list | xargs -0 -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](desktop|server)/' || true)
if [ -n "$found" ]; then
  echo "shared code includes a program's header:"
  echo "$found"
  exit 1
fi
echo "no shared source includes desktop/ or server/"
