#!/usr/bin/env bash
# Runs every benchmark program three times over and prints each goal's ratio (median of ours ÷
# median of baseline) at the end.
set -euo pipefail
BUILD=${1:-build}
list="$BUILD/bench/programs.txt"
[ -f "$list" ] || { echo "no benchmark programs built"; exit 0; }
ratios=$(mktemp)
trap 'rm -f "$ratios"' EXIT
while read -r prog; do
  [ -x "$prog" ] || continue
  echo "== $(basename "$prog")"
  "$prog" --benchmark_min_time=0.2 --benchmark_repetitions=3 | tee -a /dev/stderr | grep -a 'RATIO ' >> "$ratios" || true
done < "$list"
echo
echo "== ratios (ours / baseline)"
cat "$ratios"
