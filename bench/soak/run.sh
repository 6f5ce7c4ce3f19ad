#!/bin/sh
# How long the random soak takes under the sanitizers: ACTIONS actions (default 100000) of
# vexalo-soak on JOBS processes (default 1), and what a million would take at that rate.
#
#   bench/soak/run.sh ASAN_BUILD_DIR [ACTIONS] [JOBS]
set -eu
build=${1:?usage: bench/soak/run.sh ASAN_BUILD_DIR [ACTIONS] [JOBS]}
actions=${2:-100000}
jobs=${3:-1}
bin="$build/apps/vexalo-soak"
[ -x "$bin" ] || { echo "no $bin: build the sanitizer build first" >&2; exit 2; }
start=$(date +%s.%N)
"$bin" --actions "$actions" --jobs "$jobs"
end=$(date +%s.%N)
awk -v a="$actions" -v j="$jobs" -v s="$start" -v e="$end" 'BEGIN {
  t = e - s
  printf "soak: %d actions on %d process(es) in %.1f s, %.0f actions/s; 10^6 actions: %.0f s\n",
         a, j, t, a / t, 1e6 * t / a
}'
