#!/usr/bin/env bash
# ./vexalo never skips a stage quietly: in a tree that lacks what a stage needs, the command fails
# before building anything and names the missing file.
#   stages.sh PATH_TO_VEXALO
set -euo pipefail
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
cp "$1" "$TMP/vexalo"
status=0
check() {  # check "ARGS" "MESSAGE" [FILE...]: with FILEs present, ./vexalo ARGS fails with MESSAGE
  local args=$1 want=$2
  shift 2
  rm -rf "$TMP/tree" && mkdir -p "$TMP/tree" && cp "$TMP/vexalo" "$TMP/tree/"
  for f in "$@"; do mkdir -p "$TMP/tree/$(dirname "$f")" && touch "$TMP/tree/$f"; done
  local rc=0
  # shellcheck disable=SC2086
  (cd "$TMP/tree" && ./vexalo $args) >"$TMP/out" 2>&1 || rc=$?
  if [ "$rc" -ne 1 ] || ! grep -qF "$want" "$TMP/out"; then
    echo "./vexalo $args: exit $rc, expected 1 and \"$want\"; it said:"
    cat "$TMP/out"
    status=1
  fi
}
check test "vexalo: cannot build the web game: platform/web/build.sh is missing"
check test "vexalo: cannot run the browser tests: tests/e2e/run.sh is missing" platform/web/build.sh
check serve "vexalo: cannot build the web game: platform/web/build.sh is missing"
check bench "vexalo: cannot run the ranking benchmark: bench/ranking/run.sh is missing"
check bench "vexalo: cannot run the desktop benchmark: bench/desktop/run.sh is missing" \
  bench/ranking/run.sh bench/web/run.sh
exit $status
