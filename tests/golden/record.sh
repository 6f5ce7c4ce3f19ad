#!/usr/bin/env bash
# Records the golden runs anew: each whole game of tests/sim played by vexalo-sim up to its
# ranking submit, its run record kept as NAME.run and what replaying it gives as NAME.expect.
#   tests/golden/record.sh VEXALO_SIM        (./vexalo golden builds and runs this)
# A change of the game that changes how a recorded game plays shows in the golden tests; when the
# change is meant, record them anew and commit them with it.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 VEXALO_SIM" >&2; exit 2; }
SIM=$(realpath "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# name: the sim script of the whole game, and the name typed at the win.
GAMES=("english whole-game-english.sim Ana" "portuguese whole-game-portuguese.sim Zé"
  "spanish whole-game-spanish.sim Lucía")
for game in "${GAMES[@]}"; do
  read -r name script player <<<"$game"
  sed '/^tap btback$/,$d' "$HERE/../sim/$script" >"$TMP/$name.sim"
  printf 'type txtPlayerName "%s"\ntap btrankingsubmit\n' "$player" >>"$TMP/$name.sim"
  "$SIM" --record "$TMP/$name.body" "$TMP/$name.sim" >/dev/null
  tr '&' '\n' <"$TMP/$name.body" | sed -n 's/^PlayerRun=//p' >"$HERE/$name.run"
  "$SIM" --replay-any-build "$HERE/$name.run" >"$HERE/$name.expect"
  echo "golden run $name: $(tr '\n' ' ' <"$HERE/$name.expect")"
done
