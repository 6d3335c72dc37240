#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a fixed time, all at once, each on a copy of its
# seed corpus (fuzz/corpus/<name>/ for build/fuzz/fuzz_<name>, with fuzz/dict/<name>.dict when
# there is one), so the committed corpus stays as the generator made it. Fails when any target
# reports a crash, leak, sanitizer finding or time-out; the input that did it is kept under
# <build>/fuzz-artifacts/<name>/.
#
#   scripts/fuzz-run.sh [build-fuzz] [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${1:-build-fuzz}"
SECONDS_EACH="${2:-30}"
OUT="$BUILD/fuzz-run"
ARTIFACTS="$BUILD/fuzz-artifacts"
rm -rf "$OUT"
mkdir -p "$OUT" "$ARTIFACTS"

targets=()
for exe in "$BUILD"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name="$(basename "$exe")"
  name="${name#fuzz_}"
  [ -d "fuzz/corpus/$name" ] || continue  # helpers such as the seed generator have no corpus
  targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-run: no fuzz targets in $BUILD/fuzz (run make fuzz first)" >&2
  exit 1
fi

pids=()
for name in "${targets[@]}"; do
  mkdir -p "$OUT/$name/corpus" "$ARTIFACTS/$name"
  cp -r "fuzz/corpus/$name/." "$OUT/$name/corpus/"
  dict=()
  [ -f "fuzz/dict/$name.dict" ] && dict=(-dict="fuzz/dict/$name.dict")
  # -timeout: one input taking this long is a finding (a loop the target does not bound).
  "$BUILD/fuzz/fuzz_$name" "$OUT/$name/corpus" "${dict[@]}" \
    -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$ARTIFACTS/$name/" >"$OUT/$name/log" 2>&1 &
  pids+=($!)
done

failed=0
printf '%-20s %10s %10s %12s  %s\n' target executions "exec/s" "corpus" result
for i in "${!targets[@]}"; do
  name="${targets[$i]}"
  rc=0
  wait "${pids[$i]}" || rc=$?
  log="$OUT/$name/log"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  files="$(find "$OUT/$name/corpus" -type f | wc -l)"
  bytes="$(du -sb "$OUT/$name/corpus" | cut -f1)"
  result=ok
  if [ "$rc" -ne 0 ] || grep -qE '^==[0-9]+==ERROR|runtime error:|SUMMARY: |ERROR: libFuzzer' "$log"; then
    result="FAILED (exit $rc), see $log"
    failed=1
  fi
  printf '%-20s %10s %10s %6s/%-5s  %s\n' "$name" "${execs:-?}" "${speed:-?}" "$files" "$((bytes / 1024))K" "$result"
done

if [ "$failed" -ne 0 ]; then
  for name in "${targets[@]}"; do
    if grep -qE '^==[0-9]+==ERROR|runtime error:|SUMMARY: |ERROR: libFuzzer' "$OUT/$name/log"; then
      echo "---- $name"
      grep -E -A30 '^==[0-9]+==ERROR|runtime error:|ERROR: libFuzzer' "$OUT/$name/log" | head -60
    fi
  done
  exit 1
fi
