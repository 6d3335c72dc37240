#!/usr/bin/env bash
# Builds the demo game's data folder (streaming assets) from demo/ with the project's tools.
# Usage: scripts/build-demo.sh [BUILD_DIR]   (default build; relative to the repository root)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
BUILD=${1:-build}
OUT="$BUILD/demo-data"
rm -rf "$OUT"
mkdir -p "$OUT"
# Authored data (scenes, prefabs, data assets) goes in as it is.
if [ -d demo/data ]; then cp -r demo/data/. "$OUT/"; fi
echo "demo data in $OUT"
# Scripts: demo/scripts packed into the five script packs. The staged override shows a hot reload
# during the run (the demo copies it into the override folder and asks for a reload check);
# overrides left by an earlier run are removed so each run starts from the packs.
SCRIPTPACK="$BUILD/tools/scriptpack"
if [ -x "$SCRIPTPACK" ] && [ -d demo/scripts ]; then
  "$SCRIPTPACK" demo/scripts "$OUT"
  mkdir -p "$OUT/reload"
  cat > "$OUT/reload/greeting.lua" <<'LUA'
return { text = "hello from the override folder" }
LUA
  rm -rf "$BUILD/demo-persistent/LuaScript"
fi
