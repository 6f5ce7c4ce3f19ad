#!/usr/bin/env bash
# The web page's own files get the game's facts filled in by the content packer (what
# platform/web/build.sh runs), and a placeholder that is no fact is refused, naming it.
#   fill-page.sh VEXALO_CONTENT_PACK PLATFORM_WEB_DIR
set -euo pipefail
PACK=$1
WEB=$2
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

for f in index.html manifest.webmanifest; do
  grep -q '{levels}' "$WEB/$f" || { echo "$f no longer tells the level count" >&2; exit 1; }
  "$PACK" --fill "$WEB/$f" "$TMP/$f"
  if grep -n '{[A-Za-z0-9_]*}' "$TMP/$f"; then echo "$f: a placeholder left" >&2; exit 1; fi
done
grep -Eq '"description": "[0-9]+ trick questions, [0-9]+ lives' "$TMP/manifest.webmanifest"
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$TMP/manifest.webmanifest"
cmp -s <(grep -o '[0-9]* trick questions, [0-9]* lives' "$TMP/index.html") \
  <(grep -o '[0-9]* trick questions, [0-9]* lives' "$TMP/manifest.webmanifest")

echo 'All {levels} levels, {levles} left' >"$TMP/typo.txt"
if "$PACK" --fill "$TMP/typo.txt" "$TMP/typo.out" 2>"$TMP/err"; then
  echo "a placeholder that is no fact was filled" >&2
  exit 1
fi
grep -q 'typo.txt: {levles} is no fact of the game' "$TMP/err" || { cat "$TMP/err" >&2; exit 1; }
[ ! -e "$TMP/typo.out" ] || { echo "a refused fill wrote its file" >&2; exit 1; }
echo ok
