#!/usr/bin/env bash
# A finished game's name and time reach the real ranking server on loopback, and page 1 shows
# them: vexalo-sim with the desktop's HTTP client against vexalo-server with a fresh database,
# in its default mode. The game takes its run ticket from the server, draws for itself (the
# script watches the screen), and its submit leaves once the wall time since the ticket covers
# the game's time, as a player's would. An English and a Spanish game play at once, each against
# a server of its own, so that each page's rows are known.
#   live-ranking.sh VEXALO_SIM VEXALO_SERVER
set -euo pipefail
SIM=$1
SERVER=$2
TMP=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$TMP"
}
trap cleanup EXIT
HERE=$(cd "$(dirname "$0")" && pwd)

# A server of its own in DIR, and the settings file that points the game at it.
serve() {
  local dir=$1
  mkdir -p "$dir"
  "$SERVER" --bind 127.0.0.1 --port 0 --db "$dir/ranking.sqlite3" >"$dir/out" 2>"$dir/err" &
  PIDS+=($!)
  for _ in $(seq 200); do
    grep -qs '^listening on ' "$dir/out" && break
    sleep 0.05
  done
  local addr
  addr=$(sed -n 's/^listening on \([0-9.:]*\).*/\1/p' "$dir/out" | head -1)
  [ -n "$addr" ] || { echo "the server did not start:"; cat "$dir/err"; exit 1; }
  printf '{"rankingBase": "http://%s"}\n' "$addr" >"$dir/settings.json"
}

# A whole game (the server ranks only a time whose run it has played again), sent to the ranking
# under NAME instead of leaving the win scene, and the ranking page it leads to. Its final time is
# what the draws made it, read on the win scene.
#   play DIR SCRIPT NAME RANKING_SCENE
play() {
  local dir=$1 script=$2 name=$3 scene=$4
  sed '/^tap btback$/,$d' "$HERE/$script" >"$dir/win.sim"
  cat >>"$dir/win.sim" <<SIM
type txtPlayerName "$name"
tap btrankingsubmit
expect scene $scene
# The server answers the page's fetch once the submit from the same address is decided.
expect text player1txt "$name"
expect text time1txt "00 : 40 : 00"  # the final time read on the win scene
expect text player2txt "-"  # a row the server did not send keeps its placed text
SIM
  "$SIM" --live-http --watch-draws --settings "$dir/settings.json" "$dir/win.sim" >"$dir/sim" 2>&1
}

serve "$TMP/en"
serve "$TMP/es"
play "$TMP/en" whole-game-english.sim "Ana & Zé = 1º" RankingENGLISH &
english=$!
play "$TMP/es" whole-game-spanish.sim "Lucía Peña" RankingESPANOL &
spanish=$!
status=0
wait "$english" || { echo "the English game:"; cat "$TMP/en/sim"; status=1; }
wait "$spanish" || { echo "the Spanish game:"; cat "$TMP/es/sim"; status=1; }
exit "$status"
