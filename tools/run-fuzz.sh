#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# over its committed seed corpus (fuzz/corpus/<target>/, read only) plus what
# earlier runs found (in the build folder).
#   tools/run-fuzz.sh [build-dir] [seconds-per-target] [game-build-dir]
# FUZZ_JOBS targets run at once (default: the number of cores). Exits non-zero
# when any target finds a crash, a leak, a sanitizer report or a hang; the
# input that did it is saved under <build-dir>/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=${1:-build-fuzz}
SECONDS_EACH=${2:-${FUZZ_SECONDS:-60}}
GAME_BUILD=${3:-build}
JOBS=${FUZZ_JOBS:-$(nproc)}
TARGETS=${FUZZ_TARGETS:-"config session world directory dxg replay message"}

case "$OUT" in /*) ;; *) OUT=$ROOT/$OUT ;; esac
case "$GAME_BUILD" in /*) ;; *) GAME_BUILD=$ROOT/$GAME_BUILD ;; esac

# The message target runs a form, which needs the game's picture archives.
if [[ " $TARGETS " == *" message "* && ! -f "$GAME_BUILD/Data/GameImgs.dxg" ]]; then
  echo "run-fuzz: no archives in $GAME_BUILD/Data (build the game first); skipping the message target" >&2
  TARGETS=${TARGETS//message/}
fi
WITH_MESSAGES=OFF
[[ " $TARGETS " == *" message "* ]] && WITH_MESSAGES=ON

CC=clang CXX=clang++ cmake -S "$ROOT/fuzz" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTW_DATA_DIR="$GAME_BUILD/Data" -DTW_FUZZ_MESSAGES=$WITH_MESSAGES >/dev/null
build_targets=()
for t in $TARGETS; do build_targets+=("fuzz_$t"); done
cmake --build "$OUT" -j "$JOBS" --target "${build_targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/fuzz/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local t=$1
  local found=$OUT/found/$t art=$OUT/artifacts/$t
  mkdir -p "$found" "$art"
  local log=$OUT/fuzz_$t.log
  # New finds go to the first folder; the committed seeds are only read.
  if "$OUT/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$art/" "$found" "$ROOT/fuzz/corpus/$t" >"$log" 2>&1; then
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz_$t: ok, $runs runs in ${SECONDS_EACH}s, corpus $(ls "$found" | wc -l) found + $(ls "$ROOT/fuzz/corpus/$t" | wc -l) seeds"
    return 0
  fi
  echo "fuzz_$t: FAILED (log: $log; input saved in $art)"
  grep -E 'ERROR|SUMMARY|FUZZ_CHECK|runtime error|Test unit written' "$log" | head -20
  return 1
}

rm -f "$OUT"/result-*
for t in $TARGETS; do
  while (( $(jobs -rp | wc -l) >= JOBS )); do sleep 0.5; done
  ( if run_one "$t"; then echo ok >"$OUT/result-$t"; else echo failed >"$OUT/result-$t"; fi ) &
done
wait
passed=$(cat "$OUT"/result-* 2>/dev/null | grep -c '^ok$' || true)
failed=$(( $(echo $TARGETS | wc -w) - passed ))
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
