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
check golden "vexalo: cannot record the golden runs: tests/golden/record.sh is missing"
check golden "vexalo: cannot write the vexalo-sim tables of docs/SIMSCRIPT.md: tests/sim/commands_doc.py is missing" \
  tests/golden/record.sh
check bench "vexalo: cannot run the ranking benchmark: bench/ranking/run.sh is missing"
check bench "vexalo: cannot run the desktop benchmark: bench/desktop/run.sh is missing" \
  bench/ranking/run.sh bench/web/run.sh

# After `serve` (which builds without the benchmarks), `bench` configures them back on, and says
# which benchmark it cannot run. cmake, ninja and the package check are stand-ins that only log.
mkdir -p "$TMP/bin"
printf '#!/bin/sh\necho "$(basename "$0") $*" >> "%s/calls"\n' "$TMP" >"$TMP/bin/cmake"
cp "$TMP/bin/cmake" "$TMP/bin/ninja"
printf '#!/bin/sh\necho "install ok installed"\n' >"$TMP/bin/dpkg-query"
chmod +x "$TMP/bin/"*
export PATH="$TMP/bin:$PATH" VEXALO_CCACHE=0
check bench "vexalo: cannot run the benchmark stage_bench: $TMP/tree/build/release/bench/stage_bench is missing" \
  bench/ranking/run.sh bench/web/run.sh bench/desktop/run.sh bench/soak/run.sh platform/web/build.sh
(cd "$TMP/tree" && ./vexalo serve) >/dev/null 2>&1 || true
(cd "$TMP/tree" && ./vexalo bench) >/dev/null 2>&1 || true
bench=$(grep '^cmake ' "$TMP/calls" | tail -1)
case "$bench" in
  *VEXALO_BENCH=OFF*) echo "bench after serve configures the benchmarks off: $bench"; status=1 ;;
  *VEXALO_BENCH=ON*) ;;
  *) echo "bench did not configure: $(cat "$TMP/calls")"; status=1 ;;
esac
exit $status
