#!/bin/sh
# Start-up of the desktop game: time from the start of vexalo-desktop to its first drawn menu
# frame, and the memory it holds with the menu shown. Runs on Xvfb with SDL's dummy audio driver.
#
#   bench/desktop/run.sh RELEASE_BUILD_DIR [RUNS]
#
# Goals: first menu frame under 150 ms, resident memory under 60 MB. The time is taken from the
# start of main(); the row "from exec" also counts loading the program and its libraries, as the
# kernel's 10 ms clock sees it.
set -eu
build=${1:?usage: bench/desktop/run.sh RELEASE_BUILD_DIR [RUNS]}
runs=${2:-10}
bin="$build/apps/vexalo-desktop"
[ -x "$bin" ] || { echo "no $bin: build with -DCMAKE_BUILD_TYPE=Release first" >&2; exit 2; }
command -v xvfb-run > /dev/null || { echo "xvfb-run is missing (Debian package xvfb)" >&2; exit 2; }

out=$(mktemp)
data=$(mktemp -d)
trap 'rm -rf "$out" "$data"' EXIT
# One X server for every run, so each run pays only for the game's own start.
SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$data" xvfb-run -a -s "-screen 0 1024x1024x24" \
  sh -c 'i=0; while [ $i -lt "$2" ]; do "$1" --bench-startup || exit 1; i=$((i + 1)); done' \
  sh "$bin" "$runs" > "$out"

awk '
  /^scene / && $2 != "Start" { bad = 1 }
  /^first_menu_frame_ms / { ms[++n] = $2 }
  /^rss_mib / { rss[n] = $2 }
  /^since_exec_ms / { exec[n] = $2 }
  END {
    if (bad || n == 0) { print "the menu was not reached"; exit 1 }
    # sort the times for the median
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (ms[j] < ms[i]) { t = ms[i]; ms[i] = ms[j]; ms[j] = t }
    maxrss = 0
    for (i = 1; i <= n; i++) if (rss[i] > maxrss) maxrss = rss[i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (exec[j] < exec[i]) { t = exec[i]; exec[i] = exec[j]; exec[j] = t }
    execMedian = (n % 2) ? exec[(n + 1) / 2] : (exec[n / 2] + exec[n / 2 + 1]) / 2
    median = (n % 2) ? ms[(n + 1) / 2] : (ms[n / 2] + ms[n / 2 + 1]) / 2
    printf "%-34s %10s %10s %8s\n", "desktop start-up (" n " runs)", "measured", "goal", ""
    printf "%-34s %7.1f ms %7s ms %8s\n", "first menu frame, median", median, 150, median < 150 ? "ok" : "OVER"
    printf "%-34s %7.1f ms %7s ms\n", "first menu frame, best", ms[1], 150
    printf "%-34s %7.1f ms %7s ms\n", "first menu frame, worst", ms[n], 150
    printf "%-34s %7.0f ms %10s\n", "same, counted from exec (10 ms)", execMedian, ""
    printf "%-34s %7.1f MiB %6s MB %8s\n", "resident memory, menu shown", maxrss, 60, maxrss < 60 ? "ok" : "OVER"
    exit (median < 150 && maxrss < 60) ? 0 : 1
  }' "$out"
