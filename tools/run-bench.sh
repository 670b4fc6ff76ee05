#!/usr/bin/env bash
# Runs the benchmarks of bench/ (built by `make bench`) and prints every
# figure: the frame benchmarks as the median of several repetitions, start-up,
# message throughput, the peak memory in a process of its own, the world
# server under load (tw_world_bench: submissions/s, latency, memory) and its
# session directory at 10,000 entries (tw_directory_bench).
#   tools/run-bench.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
BENCH=$BUILD/tw_bench
if [ ! -x "$BENCH" ]; then
  echo "run-bench: $BENCH is missing (cmake --build $BUILD --target benchmarks)" >&2
  exit 1
fi
REPS=${BENCH_REPETITIONS:-5}

echo "== machine"
echo "cores: $(nproc)"
grep -m1 'model name' /proc/cpuinfo | sed 's/^model name[[:space:]]*: /cpu: /'
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

echo "== frames, start-up and messages (median of $REPS runs; CPU of the game's thread, for start-up of the process)"
"$BENCH" --benchmark_filter='BM_Frame|BM_Startup|BM_DXPlay1Message' \
  --benchmark_repetitions="$REPS" --benchmark_report_aggregates_only=true \
  --benchmark_min_time="${BENCH_MIN_TIME:-0.5}" 2>&1 | grep -v '^\*\*\*WARNING' | grep -E '^(BM_|Benchmark|-)' | grep -vE '_(mean|stddev|cv) '
echo

echo "== recordings (one core: replay speed as a multiple of real time, goal 2000x; recording sizes)"
"$BENCH" --benchmark_filter='BM_Replay|BM_DecodeRecording' 2>&1 | grep -E '^BM_'
echo

echo "== cold start-up (a process of its own, one start: SDL and the fonts from nothing)"
"$BENCH" --benchmark_filter='BM_ColdStartup' 2>&1 | grep -E '^BM_'
echo

echo "== peak memory (a process of its own: start-up and 600 frames of a full match)"
"$BENCH" --benchmark_filter='BM_PeakMemory' 2>&1 | grep -E '^BM_' | grep -oE '[a-z_]+MB=[0-9.]+[a-zA-Z]*' | sed 's/=/: /'
echo

echo "== world server (tarnwick-world on loopback: 200 clients, version request + submission; SQLite and PostgreSQL in alternating rounds, then three instances on the PostgreSQL)"
if [ -x "$BUILD/tw_world_bench" ]; then
  "$BUILD/tw_world_bench" "${BENCH_WORLD_CLIENTS:-200}" "${BENCH_WORLD_SECONDS:-10}"
else
  echo "run-bench: $BUILD/tw_world_bench is missing" >&2
fi
echo

echo "== session directory (10,000 entries: alone, then tarnwick-world with 1,000 listing addresses and a flood of intents; the tables in memory, then in PostgreSQL)"
if [ -x "$BUILD/tw_directory_bench" ]; then
  "$BUILD/tw_directory_bench" "${BENCH_DIRECTORY_SECONDS:-10}" "${BENCH_DIRECTORY_INTENTS:-10000}"
else
  echo "run-bench: $BUILD/tw_directory_bench is missing" >&2
fi
echo

echo "== the real program under Xvfb (tools/measure-process.sh: CPU of the process, wall start-up)"
tools/measure-process.sh "$BUILD"
