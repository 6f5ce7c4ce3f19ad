#!/usr/bin/env bash
# Builds the web game with Debian's emscripten and assembles the site to serve:
#   platform/web/build.sh OUTDIR   ->  OUTDIR/cmake (the build), OUTDIR/site (what the server serves)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
OUT=$(realpath -m "$1")
mkdir -p "$OUT"

# emscripten's JS optimiser needs Debian's node-acorn, which lives here.
export NODE_PATH=/usr/share/nodejs

# The toolchain only looks for packages inside its own sysroot, and the host's /usr/include must
# never reach em++ (glibc headers would shadow emscripten's libc). nlohmann-json is header-only:
# hand it over through a folder holding just its headers.
SHIM=$OUT/shim
mkdir -p "$SHIM/include" "$SHIM/nlohmann_json"
ln -sfn /usr/include/nlohmann "$SHIM/include/nlohmann"
cat >"$SHIM/nlohmann_json/nlohmann_jsonConfig.cmake" <<EOF
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "$SHIM/include")
endif()
EOF

# The content goes in packed, checked and converted on this machine: the phone gets neither the
# JSON parser nor the parsing.
cmake -S "$ROOT" -B "$OUT/host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXALO_DESKTOP=OFF \
  -DVEXALO_SERVER=OFF -DVEXALO_BENCH=OFF >"$OUT/host-configure.log" 2>&1 ||
  { cat "$OUT/host-configure.log" >&2; exit 1; }
ninja -C "$OUT/host" -j "${VEXALO_JOBS:-$(nproc)}" vexalo-content-pack >/dev/null
# The start-up scene and the menus go into the code; each track's levels into a file of their
# own (levels-CODE.bin) that the game fetches once it knows the player's track.
rm -rf "$OUT/levels"
mkdir -p "$OUT/levels"
"$OUT/host/apps/vexalo-content-pack" "$OUT/packed_content.cpp.new" "$OUT/levels" >/dev/null
cmp -s "$OUT/packed_content.cpp.new" "$OUT/packed_content.cpp" 2>/dev/null ||
  mv "$OUT/packed_content.cpp.new" "$OUT/packed_content.cpp"
rm -f "$OUT/packed_content.cpp.new"

# -Oz, but with small functions inlined: this toolchain's -Os alone keeps even
# vector::operator[] as a call, which made start-up (content reading, music synthesis) about
# twice as slow for 3 KB of gzip. With -finline-functions, -Oz starts as fast as -Os did (the
# start-up steps of bench/web/firstvisit.js) for 12 KB less brotli wasm. No run-time type
# information: it only named every callback's type (22 KB of names before the first frame); the
# code never asks a type at run time.
emcmake cmake -S "$ROOT" -B "$OUT/cmake" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
  "-DCMAKE_CXX_FLAGS_MINSIZEREL=-Oz -finline-functions -flto -fno-rtti -DNDEBUG" \
  -Dnlohmann_json_DIR="$SHIM/nlohmann_json" -DVEXALO_PACKED_CONTENT="$OUT/packed_content.cpp" \
  >"$OUT/configure.log" 2>&1 ||
  { cat "$OUT/configure.log" >&2; exit 1; }
ninja -C "$OUT/cmake" -j "${VEXALO_JOBS:-$(nproc)}" vexalo-web vexalo-watch

# The site, put together beside the old one and swapped in whole.
BUILT=$OUT/cmake/apps
NEW=$OUT/site.new
rm -rf "$NEW"
mkdir -p "$NEW"
# The page's own words tell what the game knows ("{levels} trick questions"), filled as the
# content's texts are.
PACK=$OUT/host/apps/vexalo-content-pack
"$PACK" --fill "$HERE/manifest.webmanifest" "$NEW/manifest.webmanifest"
# The server's copy of the settings; an operator may edit it in place (see settings.example.json).
if [ -f "$OUT/settings.json" ]; then
  cp "$OUT/settings.json" "$NEW/settings.json"
else
  echo '{"rankingBase": ""}' >"$NEW/settings.json"
fi
node "$HERE/icons.js" "$NEW"

# The code's files are named after their content (vexalo.<hash>.wasm), so a browser may keep
# them for good and a new build is a new name: the wasm first, since the JS names it, then the
# JS, which the page names.
hashed() {  # hashed FILE -> prints the name it gets, e.g. vexalo.3f2a9c1b04.wasm
  local base=${1##*/}
  echo "${base%.*}.$(sha256sum "$1" | cut -c1-10).${base##*.}"
}
code() {  # code NAME: the build's NAME.wasm and NAME.js put in the site; prints "JS WASM"
  local wasm js
  wasm=$(hashed "$BUILT/$1.wasm")
  cp "$BUILT/$1.wasm" "$NEW/$wasm"
  sed "s|\"$1\.wasm\"|\"$wasm\"|" "$BUILT/$1.js" >"$NEW/$1.js"
  grep -q "\"$wasm\"" "$NEW/$1.js" || { echo "build.sh: $1.js does not name $1.wasm" >&2; exit 1; }
  js=$(hashed "$NEW/$1.js")
  mv "$NEW/$1.js" "$NEW/$js"
  echo "$js $wasm"
}
CODE=$(code vexalo)
read -r JS WASM <<<"$CODE"
# Each track's levels, named after their content too; the page lists them as "CODE FILE BYTES".
LEVELS=()
LEVELS_LIST=""
for f in "$OUT"/levels/levels-*.bin; do
  name=$(hashed "$f")
  cp "$f" "$NEW/$name"
  LEVELS+=("$name")
  code=${f##*/levels-}
  LEVELS_LIST+="${LEVELS_LIST:+ }${code%.bin} $name $(stat -c %s "$f")"
done
[ ${#LEVELS[@]} -gt 0 ] || { echo "build.sh: no levels were packed" >&2; exit 1; }
# The watch page's words in every language, from the content's texts (ASCII JSON).
WORDS=$(sed -e 's/[|&\\]/\\&/g' "$OUT/levels/page-words.json")
page() {  # page TEMPLATE JS WASM [CODE]: the page that loads that code, and the levels after it
  "$PACK" --fill "$HERE/$1" "$OUT/$1.filled"
  sed -e "s|@JS@|$2|g" -e "s|@WASM@|$3|g" -e "s|@CODE@|${4:-}|g" -e "s|@LEVELS@|$LEVELS_LIST|g" \
    -e "s|@WASM_BYTES@|$(stat -c %s "$NEW/$3")|" -e "s|@WORDS@|$WORDS|" "$OUT/$1.filled"
}
page index.html "$JS" "$WASM" >"$NEW/index.html"

# The watch page plays ranked runs with code of its own (the game's, built with the player of
# runs: player.<hash>.js and .wasm), which the page's own script (watch.<hash>.js) loads: this
# build's for a run of this build, an earlier build's kept files for one of that build. The
# server sends the page for /watch?run=N.
CODE=$(code player)
read -r PLAYER_JS PLAYER_WASM <<<"$CODE"
WATCH_JS=$(hashed "$HERE/watch.js")
cp "$HERE/watch.js" "$NEW/$WATCH_JS"
page watch.html "$WATCH_JS" "$PLAYER_WASM" "$PLAYER_JS" >"$NEW/watch.html"

# The service worker keeps what the page needs to start offline, and the levels of each track
# the player has fetched; its cache is named after the build, so a new build lands on the next
# visit and the old cache is dropped.
FILES=("$JS" "$WASM" settings.json manifest.webmanifest icon-48.png icon-192.png)
VERSION=$(cd "$NEW" && cat index.html "${FILES[@]}" "${LEVELS[@]}" "$HERE/sw.js" | sha256sum | cut -c1-16)
LIST=$(printf '"./%s", ' "${FILES[@]}")
LEVELS_JS=$(printf '"./%s", ' "${LEVELS[@]}")
sed -e "s|@VERSION@|$VERSION|" -e "s|@FILES@|${LIST%, }|" -e "s|@LEVELS@|${LEVELS_JS%, }|" \
  -e "s|@JS@|$JS|" "$HERE/sw.js" >"$NEW/sw.js"

# Precompressed twins of everything that compresses, for the server to send by what the browser
# accepts (brotli first). The settings have none: they may be edited in place.
for f in index.html "$JS" "$WASM" "${LEVELS[@]}" sw.js manifest.webmanifest watch.html "$WATCH_JS" \
  "$PLAYER_JS" "$PLAYER_WASM"; do
  gzip -9 -k -n -f "$NEW/$f"
  brotli -q 11 -k -f "$NEW/$f"
done

# A page of the build before that is still open goes on fetching its own files (its levels come
# after its first frame, the watch page's code when a run is watched): that build's files, named
# by its pages, stay beside the new ones until the build after.
if [ -d "$OUT/site" ]; then
  for f in $(grep -oh '[A-Za-z_-]*\.[0-9a-f]\{10\}\.[a-z]*' "$OUT/site/index.html" "$OUT/site/watch.html" 2>/dev/null | sort -u); do
    for g in "$OUT/site/$f" "$OUT/site/$f.br" "$OUT/site/$f.gz"; do
      if [ -f "$g" ] && [ ! -e "$NEW/${g##*/}" ]; then cp -p "$g" "$NEW/"; fi
    done
  done
fi

# What a watch page of a later build needs to play this build's runs, kept beside this build's
# verifier by ./vexalo build (as VERIFIERS/<identity>.watch): the player's code and the levels,
# with their twins, and watch-code.json naming them (the page reads it; its fields stay as they
# are: build, code, wasm, bytes, levels as [track, file, bytes]).
BUILD_ID=$(sed -n 's/.*the build identity \([0-9a-f]\{16\}\)\..*/\1/p' "$OUT/cmake/generated/build_id.cpp")
[ -n "$BUILD_ID" ] || { echo "build.sh: the web build names no build identity" >&2; exit 1; }
KEPT=$OUT/watch.new
rm -rf "$KEPT"
mkdir -p "$KEPT"
for f in "$PLAYER_JS" "$PLAYER_WASM" "${LEVELS[@]}"; do
  cp "$NEW/$f" "$NEW/$f.br" "$NEW/$f.gz" "$KEPT/"
done
LEVELS_JSON=$(printf '%s\n' $LEVELS_LIST | paste -d' ' - - - |
  awk '{printf "%s[\"%s\", \"%s\", %s]", (NR > 1 ? ", " : ""), $1, $2, $3}')
printf '{"build": "%s", "code": "%s", "wasm": "%s", "bytes": %s, "levels": [%s]}\n' \
  "$BUILD_ID" "$PLAYER_JS" "$PLAYER_WASM" "$(stat -c %s "$NEW/$PLAYER_WASM")" "$LEVELS_JSON" \
  >"$KEPT/watch-code.json"
# The site's own copy: the server names this build's player to the watch page's browser from it.
cp "$KEPT/watch-code.json" "$NEW/watch-code.json"

rm -rf "$OUT/site.old" "$OUT/watch"
[ -d "$OUT/site" ] && mv "$OUT/site" "$OUT/site.old"
mv "$NEW" "$OUT/site"
mv "$KEPT" "$OUT/watch"
rm -rf "$OUT/site.old"
echo "web game: $OUT/site (version $VERSION), its watch files for later builds: $OUT/watch (build $BUILD_ID)"
