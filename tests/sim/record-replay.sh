#!/usr/bin/env bash
# What `vexalo-sim --record` writes, `vexalo-sim --replay` plays again: a whole English game
# (in virtual time) recorded as its submit's form body, and that file replayed to the win with the
# time the game showed. A submit without its run is refused, naming the file.
#   record-replay.sh VEXALO_SIM
set -euo pipefail
SIM=$1
HERE=$(cd "$(dirname "$0")" && pwd)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

sed '/^tap btback$/,$d' "$HERE/whole-game-english.sim" >"$TMP/game.sim"
printf 'type txtPlayerName "Ana"\ntap btrankingsubmit\n' >>"$TMP/game.sim"
"$SIM" --record "$TMP/body" "$TMP/game.sim"
grep -q '^PlayerName=Ana&PlayerScore=.*&PlayerRun=' "$TMP/body" || {
  echo "--record wrote no submit body:"; head -c 200 "$TMP/body"; exit 1; }

"$SIM" --replay "$TMP/body" >"$TMP/replayed"
want=$'scene RankingENGLISH\nstopwatch 00 : 40 : 00'
[ "$(sed -n '1p;3p' "$TMP/replayed")" = "$want" ] || {
  echo "--replay of the recorded body gave:"; cat "$TMP/replayed"; echo "expected:"; echo "$want"; exit 1; }

printf 'PlayerName=Ana&PlayerScore=00+%%3A+10+%%3A+10\n' >"$TMP/no-run"
if "$SIM" --replay "$TMP/no-run" >/dev/null 2>"$TMP/err"; then
  echo "--replay took a submit without its run"; exit 1
fi
grep -q "$TMP/no-run: no run record in it" "$TMP/err" || { cat "$TMP/err"; exit 1; }
echo "recorded and replayed: $(tr '\n' ' ' <"$TMP/replayed")"
