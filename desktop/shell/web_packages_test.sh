#!/usr/bin/env bash
# The front end's packages are installed once per change of the lock file, whichever build folder
# asks: a new build folder of a checkout must not run npm ci again under the builds and tests that
# use node_modules.
#   web_packages_test.sh SOURCE_DIR CMAKE_BINARY
set -euo pipefail
source_dir=$1
cmake=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A stand-in npm: logs each call; `ci` recreates node_modules slowly, as the real one deletes it
# first; `exec … --outDir DIR` writes DIR/index.html in place of the front end's build.
fake_npm=$scratch/npm
cat >"$fake_npm" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_NPM_LOG"
case "$1" in
  ci)
    [ -z "${FAKE_NPM_REFUSE_CI:-}" ] || exit 1
    rm -rf node_modules
    sleep 0.3
    mkdir node_modules
    ;;
  exec)
    out=
    prev=
    for arg in "$@"; do
      [ "$prev" = "--outDir" ] && out=$arg
      prev=$arg
    done
    mkdir -p "$out" && echo '<!doctype html>' >"$out/index.html"
    ;;
esac
EOF
chmod +x "$fake_npm"
export FAKE_NPM_LOG=$scratch/npm.log
ci_calls() { grep -c '^ci' "$FAKE_NPM_LOG" 2>/dev/null || true; }

# The install script on a folder of its own.
install=$source_dir/scripts/install-node-packages
folder=$scratch/front
mkdir -p "$folder"
echo '{}' >"$folder/package-lock.json"
NPM=$fake_npm "$install" "$folder"
[ "$(ci_calls)" = 1 ] || fail "the first install ran npm ci $(ci_calls) times"
NPM=$fake_npm "$install" "$folder"
[ "$(ci_calls)" = 1 ] || fail "an unchanged lock file ran npm ci again"
sleep 0.05
touch "$folder/package-lock.json"
NPM=$fake_npm "$install" "$folder" &
NPM=$fake_npm "$install" "$folder" &
wait
[ "$(ci_calls)" = 2 ] || fail "a changed lock file asked for twice gave $(($(ci_calls) - 1)) installs, not one"

# A second build folder of this checkout, building the front end while its node_modules is there.
web=$source_dir/web
if [ ! -f "$web/node_modules/.install-stamp" ] || [ "$web/package-lock.json" -nt "$web/node_modules/.install-stamp" ]; then
  echo "SKIP: web/node_modules is not installed (make build installs it)"
  exit 77
fi
modules_before=$(stat -c %i "$web/node_modules")
stamp_before=$(stat -c %Y.%y "$web/node_modules/.install-stamp")
: >"$FAKE_NPM_LOG"
"$cmake" -S "$source_dir" -B "$scratch/build" -G Ninja -DNPM_PROGRAM="$fake_npm" >"$scratch/configure.log" 2>&1 ||
  { tail -n 20 "$scratch/configure.log" >&2; fail "the second build folder did not configure"; }
FAKE_NPM_REFUSE_CI=1 "$cmake" --build "$scratch/build" --target desktop/shell/web-dist/index.html >"$scratch/build.log" 2>&1 ||
  { tail -n 20 "$scratch/build.log" >&2; fail "the second build folder did not build the front end"; }
[ -f "$scratch/build/desktop/shell/web-dist/index.html" ] || fail "the front end was not built"
grep -q '^exec' "$FAKE_NPM_LOG" || fail "the front end's build did not run"
[ "$(ci_calls)" = 0 ] || fail "the second build folder ran npm ci on the checkout's node_modules"
[ "$(stat -c %i "$web/node_modules")" = "$modules_before" ] || fail "node_modules was replaced"
[ "$(stat -c %Y.%y "$web/node_modules/.install-stamp")" = "$stamp_before" ] || fail "the install stamp was rewritten"
echo "the packages were installed once per lock-file change; a new build folder left node_modules alone"
