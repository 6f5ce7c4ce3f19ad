#!/usr/bin/env bash
# The ranking on several servers: three vexalo-servers on one PostgreSQL (started here in a
# folder of its own, on a unix socket), nginx in front of them as the load balancer, and wrk
# against the fetch and the durable submit through nginx. Called by run.sh, which prints the
# rows beside the single SQLite server's; prints "fetch REQ ERR RPS P99" and "submit ...".
#
#   bench/ranking/several.sh path/to/vexalo-server WORK_DIR
set -euo pipefail

server_bin=${1:?usage: $0 path/to/vexalo-server WORK_DIR}
work=${2:?usage: $0 path/to/vexalo-server WORK_DIR}/several
seconds=${BENCH_SECONDS:-10}
workers=${BENCH_WORKERS:-2}
connections=${BENCH_CONNECTIONS:-64}
wrk_threads=${BENCH_WRK_THREADS:-2}
instances=${BENCH_INSTANCES:-3}
script=$(cd "$(dirname "$0")" && pwd)/ranking.lua
pg_bin=$(pg_config --bindir 2>/dev/null || true)
[ -x "$pg_bin/initdb" ] || { echo "missing PostgreSQL (Debian packages postgresql libpq-dev)" >&2; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

mkdir -p "$work"
chmod 755 "$work"
as_pg=()
if [ "$(id -u)" -eq 0 ]; then  # initdb will not run as root
  chown postgres: "$work"
  as_pg=(runuser -u postgres --)
fi
pids=()
cleanup() {
  set +e
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1
}
trap cleanup EXIT

"${as_pg[@]}" "$pg_bin/initdb" -D "$work/data" -U vexalo --auth=trust -E UTF8 >"$work/initdb.log" 2>&1 ||
  { cat "$work/initdb.log" >&2; exit 1; }
cat >>"$work/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$work'
port = 5432
CONF
"${as_pg[@]}" "$pg_bin/pg_ctl" -D "$work/data" -l "$work/postgres.log" -w start >/dev/null
"${as_pg[@]}" "$pg_bin/createdb" -h "$work" -U vexalo ranking
db="postgresql://vexalo@/ranking?host=$work"

upstreams=
for i in $(seq 1 "$instances"); do
  mkfifo "$work/out$i"
  VEXALO_RATE_LIMIT=0 VEXALO_THREADS=$workers VEXALO_ACCESS_LOG=off \
    "$server_bin" --port 0 --db "$db" --trusted-proxy 127.0.0.1 --accept-unproven >"$work/out$i" 2>"$work/server$i.log" &
  pids+=($!)
  read -r line <"$work/out$i" || { echo "server $i did not start" >&2; cat "$work/server$i.log" >&2; exit 1; }
  upstreams+="    server 127.0.0.1:${line##*:};"$'\n'
done

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
mkdir -p "$work/nginx-tmp"
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  port=$((20000 + RANDOM % 40000))
  port_taken "$port" && continue
  cat >"$work/nginx.conf" <<CONF
worker_processes $workers;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx-tmp/body;
  proxy_temp_path $work/nginx-tmp/proxy;
  fastcgi_temp_path $work/nginx-tmp/fastcgi;
  uwsgi_temp_path $work/nginx-tmp/uwsgi;
  scgi_temp_path $work/nginx-tmp/scgi;
  keepalive_requests 1000000;
  upstream vexalo {
$upstreams    keepalive 64;
  }
  server {
    listen 127.0.0.1:$port;
    location / {
      proxy_pass http://vexalo;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header X-Forwarded-For \$proxy_add_x_forwarded_for;
    }
  }
}
CONF
  "$nginx_bin" -p "$work" -c "$work/nginx.conf" 2>>"$work/nginx-error.log" &
  nginx_pid=$!
  for _ in $(seq 1 50); do
    curl -sf -o /dev/null -X POST "http://127.0.0.1:$port/phpranking/mostraranking.php" && break 2
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=
done
[ -n "${nginx_pid:-}" ] || { echo "nginx did not start" >&2; cat "$work/nginx-error.log" >&2; exit 1; }
pids+=("$nginx_pid")
url=http://127.0.0.1:$port/phpranking

# Forty entries, so the fetch answer has its full size.
for i in $(seq 1 40); do
  curl -sf -o /dev/null --data-urlencode "PlayerName=Jogador número $i" \
    --data-urlencode "PlayerScore=$(printf '%02d : %02d : %02d' $((i / 3)) $((i * 7 % 60)) $((i * 13 % 60)))" \
    "$url/ranking.php"
done
sleep 1  # every server has heard of them

run_wrk() {  # url mode -> "requests errors rps p99ms"
  wrk -t"$wrk_threads" -c"$connections" -d"${seconds}s" --timeout 5s -s "$script" "$1" -- "$2" |
    awk '/^wrk-result/ { print $2, $3, $4, $5 }'
}
echo "fetch $(run_wrk "$url/mostraranking.php" fetch)"
echo "submit $(run_wrk "$url/ranking.php" submit)"
# Every acknowledged submit is in the database: wrk's count without errors is a lower bound.
rows=$("$pg_bin/psql" -h "$work" -U vexalo -d ranking -Atc 'SELECT count(*) FROM entries')
echo "rows $((rows - 40))"
