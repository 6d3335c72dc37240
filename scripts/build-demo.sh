#!/usr/bin/env bash
# Builds the demo game's data folder (streaming assets) from demo/ with the project's tools.
# Usage: scripts/build-demo.sh [BUILD_DIR [OUT_DIR]]
#   BUILD_DIR  where the tools were built (default build; relative to the repository root)
#   OUT_DIR    the data folder to write (default BUILD_DIR/demo-data)
#
# <data>/            authored data copied as it is (start scene, prefabs) and the staged override
# <data>/Linux/      the shipped bundle folder: the script packs, the demo's text assets, scene and
#                    shaders as bundles, the manifest bundle "Linux" and the index files
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
BUILD=${1:-build}
OUT=${2:-$BUILD/demo-data}
STAGE="$OUT-stage"
SCRIPTPACK="$BUILD/tools/scriptpack"
BUNDLETOOL="$BUILD/tools/bundletool"
for tool in "$SCRIPTPACK" "$BUNDLETOOL"; do
  if [ ! -x "$tool" ]; then echo "build-demo: $tool is missing (build first)" >&2; exit 1; fi
done
rm -rf "$OUT" "$STAGE"
mkdir -p "$OUT" "$STAGE"
# Authored data (scenes, prefabs, data assets) goes in as it is.
if [ -d demo/data ]; then cp -r demo/data/. "$OUT/"; fi
# Scripts: demo/scripts packed into the five script packs, which ship as text assets in their own
# bundles (pack "sctexture_m" is bundle "sctexture_m.abd", asset "sctexture_m").
cp -r demo/bundles/. "$STAGE/"
"$SCRIPTPACK" demo/scripts "$STAGE/packs"
"$BUNDLETOOL" build "$STAGE/bundles.json" --out "$OUT/Linux"
# The staged override shows a hot reload during the run (the demo copies it into the override
# folder and asks for a reload check); overrides left by an earlier run are removed so each run
# starts from the packs.
mkdir -p "$OUT/reload"
cat > "$OUT/reload/greeting.lua" <<'LUA'
return { text = "hello from the override folder" }
LUA
if [ -z "${2:-}" ]; then rm -rf "$BUILD/demo-persistent/LuaScript"; fi
echo "demo data in $OUT"
