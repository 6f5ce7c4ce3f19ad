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
SERVER_PIDS=()
cleanup() {
  # The tests' verdict is the script's: how the servers take their stop does not change it.
  for pid in "${SERVER_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$TMP"
}
trap cleanup EXIT

# start_server NAME [ARGS...]: a ranking server of its own database that serves the site on a
# port it picks (port 0: it names the port on its first line); PORT is set to it.
start_server() {
  local name=$1
  shift
  "$SERVER" --bind 127.0.0.1 --port 0 --db "$TMP/$name.sqlite3" --static "$SITE" "$@" \
    >"$TMP/$name.out" 2>"$TMP/$name.err" &
  local pid=$!
  SERVER_PIDS+=("$pid")
  for _ in $(seq 300); do
    grep -q '^listening on ' "$TMP/$name.out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || { cat "$TMP/$name.err" >&2; exit 1; }
    sleep 0.1
  done
  PORT=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$TMP/$name.out")
  [ -n "$PORT" ] || { echo "the $name ranking server did not start" >&2; cat "$TMP/$name.err" >&2; exit 1; }
}

# Most tests seed the ranking with plain entries and runs with forced draws (--accept-unproven);
# a submit that carries its run is proven all the same.
start_server seeding --accept-unproven
export VEXALO_URL="http://127.0.0.1:$PORT/"
# The whole games are ranked as a player's: tickets, human limits, no forced draws.
start_server ranking
export VEXALO_RANKED_URL="http://127.0.0.1:$PORT/"

mkdir -p artifacts
export VEXALO_SIM="$(dirname "$SERVER")/../apps/vexalo-sim"  # plays the game's run records again
export VEXALO_DESKTOP
export VEXALO_WEB=${SITE%/site}  # the site, and the build's watch files (WEB_OUTDIR/watch)
# The whole games play in real time, mostly waiting as a player thinks: they run beside the
# other files, which take one browser at a time (a small CI machine has two cores).
FILES=("${@:3}")
[ ${#FILES[@]} -gt 0 ] || FILES=(*.test.js)
GAMES=() OTHERS=()
for f in "${FILES[@]}"; do
  case "$(basename "$f")" in
    whole-game.test.js | desktop.test.js) GAMES+=("$f") ;;
    *) OTHERS+=("$f") ;;
  esac
done
status=0
if [ ${#GAMES[@]} -gt 0 ]; then
  node --test --test-concurrency=2 "${GAMES[@]}" >"$TMP/games.log" 2>&1 &
  GAMES_PID=$!
fi
if [ ${#OTHERS[@]} -gt 0 ]; then
  node --test --test-concurrency=1 "${OTHERS[@]}" || status=1
fi
if [ ${#GAMES[@]} -gt 0 ]; then
  wait "$GAMES_PID" || status=1
  cat "$TMP/games.log"
fi
exit $status
