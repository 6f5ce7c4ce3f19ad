#!/usr/bin/env bash
# The web game's first visit: what it downloads (gzip -9 of each file) and how soon the menu is
# on screen, in headless chromium on loopback.
#   bench/web/run.sh WEB_OUTDIR [RUNS]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 WEB_OUTDIR [RUNS]" >&2; exit 2; }
HERE=$(cd "$(dirname "$0")" && pwd)
SITE=$(realpath -m "$1")/site
[ -f "$SITE/index.html" ] || { echo "no web build in $SITE (run platform/web/build.sh first)" >&2; exit 1; }
E2E=$HERE/../../tests/e2e
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [ ! -d "$E2E/node_modules/playwright-core" ]; then
  (cd "$E2E" && npm ci --no-audit --no-fund --loglevel=error)
fi
NODE_PATH="$E2E/node_modules" node "$HERE/firstvisit.js" "$SITE" "${2:-7}"
