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
