#!/usr/bin/env bash
# Browser tests of the web game, in Debian's chromium against the real ranking server:
#   tests/e2e/run.sh WEB_OUTDIR NATIVE_BUILD_DIR
# WEB_OUTDIR is what platform/web/build.sh made (its site/ is served); NATIVE_BUILD_DIR holds
# server/vexalo-server (and apps/vexalo-desktop, which a test plays on Xvfb); test files may follow
# (all by default). Screenshots land in tests/e2e/artifacts/.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 WEB_OUTDIR NATIVE_BUILD_DIR [TEST_FILE...]" >&2; exit 2; }
HERE=$(cd "$(dirname "$0")" && pwd)
SITE=$(realpath -m "$1")/site
SERVER=$(realpath -m "$2")/server/vexalo-server
VEXALO_DESKTOP=$(realpath -m "$2")/apps/vexalo-desktop
[ -f "$SITE/index.html" ] || { echo "no web build in $SITE (run platform/web/build.sh first)" >&2; exit 1; }
[ -x "$SERVER" ] || { echo "no ranking server at $SERVER" >&2; exit 1; }
command -v chromium >/dev/null || { echo "chromium is not installed" >&2; exit 1; }

cd "$HERE"
# playwright-core only drives the browser: it must never fetch one of its own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [ ! -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

TMP=$(mktemp -d)
SERVER_PID=
cleanup() {
  # The tests' verdict is the script's: how the server takes its stop does not change it.
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$TMP"
}
trap cleanup EXIT

# Port 0: the server picks a free port and names it on its first line. The tests seed the
# ranking with plain entries (--accept-unproven); a submit that carries its run is proven all
# the same.
"$SERVER" --bind 127.0.0.1 --port 0 --db "$TMP/ranking.sqlite3" --static "$SITE" --accept-unproven \
  >"$TMP/server.out" 2>"$TMP/server.err" &
SERVER_PID=$!
for _ in $(seq 300); do
  grep -q '^listening on ' "$TMP/server.out" 2>/dev/null && break
  kill -0 "$SERVER_PID" 2>/dev/null || { cat "$TMP/server.err" >&2; exit 1; }
  sleep 0.1
done
PORT=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$TMP/server.out")
[ -n "$PORT" ] || { echo "the ranking server did not start" >&2; cat "$TMP/server.err" >&2; exit 1; }

mkdir -p artifacts
export VEXALO_URL="http://127.0.0.1:$PORT/"
export VEXALO_SIM="$(dirname "$SERVER")/../apps/vexalo-sim"  # plays the game's run records again
export VEXALO_DESKTOP
# One browser at a time: a small CI machine has two cores.
node --test --test-concurrency=1 "${@:3}"
