#!/usr/bin/env bash
# Plays the six-player chaos match (tests/net/ChaosTest.cpp) for many seeds
# and counts how many held: every survivor at the same standings.
#   tools/soak.sh [build-dir] [seeds] [first-seed]
# SOAK_JOBS matches run at once (default 6: a match mostly waits for its
# network, so several share a core). Each seed's log is kept under
# <build-dir>/soak/; the failing seeds are listed at the end. Exits non-zero
# when any seed failed.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
SEEDS=${2:-${SEEDS:-50}}
FIRST=${3:-${SOAK_FIRST:-1000}}
JOBS=${SOAK_JOBS:-6}
OUT=$BUILD/soak
rm -rf "$OUT"
mkdir -p "$OUT"

run_seed() {
  local seed=$1
  if TW_SOAK_SEEDS=1 TW_SOAK_FIRST=$seed timeout 300 "${SOAK_BINARY:-$BUILD/test_net}" \
       --gtest_filter='Seeds/ChaosTest.*' >"$OUT/$seed.log" 2>&1; then
    echo "$seed held: $(grep -m1 '^seed ' "$OUT/$seed.log")"
  else
    echo "$seed FAILED (log: $OUT/$seed.log)"
  fi
}
export -f run_seed
export BUILD OUT

start=$(date +%s)
seq "$FIRST" $((FIRST + SEEDS - 1)) | xargs -P "$JOBS" -I{} bash -c 'run_seed {}' | tee "$OUT/summary.txt"
held=$(grep -c ' held: ' "$OUT/summary.txt")
echo
echo "soak: $held of $SEEDS seeds held ($(( $(date +%s) - start )) s, $JOBS at once)"
grep FAILED "$OUT/summary.txt" | sort -n || true
[ "$held" -eq "$SEEDS" ]
