#!/usr/bin/env bash
# The C++ of the tree follows the .clang-format at its root: names every file that does not.
# (Run `clang-format -i FILE` to mend one.)
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v clang-format >/dev/null || { echo "clang-format is not installed" >&2; exit 1; }
bad=0
while IFS= read -r -d '' f; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f" >&2
    bad=1
  fi
done < <(find apps bench director levels platform ranking server shell tests \
  \( -name node_modules -o -name artifacts \) -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0)
exit $bad
