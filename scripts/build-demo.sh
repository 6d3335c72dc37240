#!/usr/bin/env bash
# Builds the demo game's data folder (streaming assets) from demo/ with the project's tools.
set -euo pipefail
BUILD=${1:-build}
OUT="$BUILD/demo-data"
rm -rf "$OUT"
mkdir -p "$OUT"
if [ -d demo/data ]; then cp -r demo/data/. "$OUT/"; fi
