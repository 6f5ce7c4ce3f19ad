#!/usr/bin/env bash
# Genuine submits that always get through: a vexalo-server in its default settings (tickets,
# human limits, the fair replay queue) on 127.0.0.1, a burst of 256 concurrent whole games from
# as many addresses, then genuine games while twenty addresses send the heaviest records. Then
# the same again on the next build's server (the tests' second build), to which these games are
# of the build before: each is replayed by this build's verifier, in its worker processes.
#
#   bench/ranking/burst.sh path/to/release-build
set -euo pipefail
build=${1:?usage: $0 path/to/release-build}
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/vexalo-burst.XXXXXX")
secret=$(head -c 24 /dev/urandom | base64)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

burst() {  # burst SERVER [ARGS...]
  rm -f "$work"/ranking.sqlite3* "$work/out"
  VEXALO_TICKET_SECRET=$secret "$@" --port 0 --access-log off \
    --db "$work/ranking.sqlite3" >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 100); do grep -q '^listening on ' "$work/out" && break; sleep 0.05; done
  port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/out")
  [ -n "$port" ] || { cat "$work/err"; exit 1; }
  echo "replay threads: $(nproc) (one per core)"
  "$build/bench/vexalo-burst" "$port" "$secret" "${BURST:-256}" "${ATTACK_SECONDS:-10}"
  kill "$pid" && wait "$pid" 2>/dev/null || true
  pid=
}

echo "== games of the server's own build"
burst "$build/server/vexalo-server"
next=$build/tests/server/vexalo-server-next
if [ -x "$next" ]; then
  mkdir -p "$work/verifiers"
  cp "$build/replay/vexalo-verifier" "$work/verifiers/$("$build/replay/vexalo-verifier" --build-id)"
  echo "== games of the build before, on the next build's server (its verifier's processes)"
  burst "$next" --verifiers "$work/verifiers"
fi
