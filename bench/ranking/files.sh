#!/usr/bin/env bash
# The web game's files from vexalo-server and from nginx, side by side: the page, a code file and
# a levels file as a first visit asks for them (no Accept-Encoding: the raw bytes), their brotli
# twins as a browser gets them, and a path that is not there. Each row runs in every round on
# both, the one that goes first taking turns, and the median round counts: the machine may be
# doing other work, and interleaved rounds share it out fairly. Called by run.sh, or alone:
#
#   bench/ranking/files.sh path/to/vexalo-server [WORK_DIR]
#
# Prints one line per row: "file NAME VEXALO_RPS NGINX_RPS VEXALO_P99 NGINX_P99 ERRORS", then
# "file-setup ROUNDS SECONDS WRK_THREADS CONNECTIONS". BENCH_ROUNDS (4) rounds;
# BENCH_FILE_WRK_THREADS (4) wrk threads; the rest as in common.sh. The levels rows send the
# largest levels file of the web build in BENCH_WEB_SITE (build/web/site) when there is one,
# with its brotli twin; else a file of the size the levels file once had.
set -euo pipefail

server_bin=${1:?usage: $0 path/to/vexalo-server [WORK_DIR]}
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "${2:-}" ]; then
  work=$2/files
  mkdir -p "$work"
else
  work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/vexalo-files.XXXXXX")
  made_work=1
fi
source "$here/common.sh"
rounds=${BENCH_ROUNDS:-4}
file_threads=${BENCH_FILE_WRK_THREADS:-4}
brotli_module=/usr/lib/nginx/modules/ngx_http_brotli_static_module.so
for tool in wrk nginx curl brotli; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
    { echo "missing $tool (Debian packages: wrk nginx-light curl brotli)" >&2; exit 1; }
done
[ -f "$brotli_module" ] ||
  { echo "missing $brotli_module (Debian package libnginx-mod-http-brotli-static)" >&2; exit 1; }
cleanup() {
  set +e
  stop_all
  [ -n "${made_work:-}" ] && rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- the site: the game's real page, a code file that does not compress, and the web build's
# largest levels file (without a build, one that compresses as the real one does: scene text)
# Each file is written in one go, as a build's copy writes it: the page cache then holds it in
# large pieces, which nginx sends from at its best.
mkdir -p "$work/www" "$work/made"
cp "$here/../../platform/web/index.html" "$work/made/index.html"
head -c 716800 /dev/urandom >"$work/made/vexalo.wasm"
site=${BENCH_WEB_SITE:-$here/../../build/web/site}
built=
if [ -d "$site" ]; then
  built=$(find "$site" -maxdepth 1 -type f -name 'levels*' ! -name '*.br' ! -name '*.gz' \
    -printf '%s %f\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
fi
if [ -n "$built" ]; then
  levels=$built
  cp "$site/$levels" "$work/made/$levels"
  [ -f "$site/$levels.br" ] && cp "$site/$levels.br" "$work/made/$levels.br"
  echo "levels rows: $levels of $site, $(stat -c %s "$work/made/$levels") bytes" >&2
else
  levels=levels.0123456789.bin
  while [ "$(stat -c %s "$work/made/$levels" 2>/dev/null || echo 0)" -lt 535877 ]; do
    cat "$here"/../../content/scenes/* >>"$work/made/$levels"
  done
  truncate -s 535877 "$work/made/$levels"
  echo "levels rows: no web build in $site, a made file of 535877 bytes" >&2
fi
for f in index.html vexalo.wasm "$levels"; do
  [ -f "$work/made/$f.br" ] || brotli -q 11 -k -f "$work/made/$f"
  for g in "$f" "$f.br"; do dd if="$work/made/$g" of="$work/www/$g" bs=4M status=none; done
done
chmod 755 "$work" "$work/www"
chmod 644 "$work/www/"*

VEXALO_RATE_LIMIT=0 VEXALO_THREADS=$workers \
  start_server files --db "$work/ranking.sqlite3" --static "$work/www"
server_port=$started_port
files_site() {  # files_site PORT
  cat <<CONF
  access_log $work/nginx-access.log;
  sendfile on;
  tcp_nopush on;
  brotli_static on;
  server {
    listen 127.0.0.1:$1;
    root $work/www;
  }
CONF
}
nginx_modules="load_module $brotli_module;"
start_nginx files_site index.html
nginx_port_files=$nginx_port

# Both send the same bytes for every row.
for f in index.html vexalo.wasm "$levels"; do
  for port in "$nginx_port_files" "$server_port"; do
    cmp -s "$work/www/$f" <(curl -sf "http://127.0.0.1:$port/$f") ||
      { echo "127.0.0.1:$port/$f is not $f" >&2; exit 1; }
    cmp -s "$work/www/$f.br" <(curl -sf -H 'Accept-Encoding: br' "http://127.0.0.1:$port/$f") ||
      { echo "127.0.0.1:$port/$f is not $f.br for a browser" >&2; exit 1; }
  done
done

rows=("index.html|/index.html|get" "index.html brotli|/index.html|br"
  "wasm raw|/vexalo.wasm|get" "wasm brotli|/vexalo.wasm|br"
  "levels raw|/$levels|get" "levels brotli|/$levels|br" "404|/no-such-file.js|get")
declare -A rps p99 errors
for round in $(seq 1 "$rounds"); do
  for row in "${rows[@]}"; do
    IFS='|' read -r name path mode <<<"$row"
    order=(vexalo nginx)
    [ $((round % 2)) -eq 0 ] && order=(nginx vexalo)
    for who in "${order[@]}"; do
      port=$server_port
      [ "$who" = nginx ] && port=$nginx_port_files
      read -r _ err r p < <(wrk_threads=$file_threads run_wrk "http://127.0.0.1:$port$path" "$mode")
      rps[$name,$who]+="$r "
      p99[$name,$who]+="$p "
      # wrk counts a 404 as an error; for the 404 row only the other kinds are errors.
      [ "$name" = 404 ] || errors[$name]=$((${errors[$name]:-0} + err))
    done
  done
done

median() {  # median VALUES... (the mean of the middle two for an even count)
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) printf "%.1f", v[(NR + 1) / 2]; else printf "%.1f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
for row in "${rows[@]}"; do
  IFS='|' read -r name _ <<<"$row"
  # shellcheck disable=SC2086
  echo "file ${name// /_} $(median ${rps[$name,vexalo]}) $(median ${rps[$name,nginx]})" \
    "$(median ${p99[$name,vexalo]}) $(median ${p99[$name,nginx]}) ${errors[$name]:-0}"
done
echo "file-setup $rounds $seconds $file_threads $connections"
