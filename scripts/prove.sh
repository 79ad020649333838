#!/usr/bin/env bash
# scripts/prove.sh [driver[/family]] [seed] [count]: runs the proving ground
# (tests/cli/proving_ground_test.cpp) outside the test command, for longer:
# every driver (or the one named, over every family it takes or the one
# named) over `count` seeds from `seed` (defaults: every driver, seed 1, 20
# seeds). Prints one line per verdict with the shape, the seed and the
# worst figure, and writes the CL file and the posted program of every
# failure into build/prove (QUENLOW_PROVE_OUT to choose), so that
#   scripts/prove.sh pocket-spiral/many-islands 17 1
# reproduces a failure of seed 17. Uses the Release test build
# (QUENLOW_PROVE_BUILD to choose), building the test program when it is
# missing. With QUENLOW_PROVE_KEEP_ALL=1 the files of every case are kept,
# failed or not (to compare the output of two builds). Exits nonzero when a verdict fails that tests/support/
# proving_faults.h does not name.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:-}"
seed="${2:-1}"
count="${3:-20}"
build="${QUENLOW_PROVE_BUILD:-$root/build/release-tests}"
out="${QUENLOW_PROVE_OUT:-$root/build/prove}"
program="$build/cli/cli_tests"
if [ ! -x "$program" ]; then
  cmake --build "$build" --target cli_tests quenlow-post
fi
case "$target" in
  "") filter="EveryDriver/ProvingGround.EveryVerdictHolds/*" ;;
  */*) filter="EveryDriver/ProvingGround.EveryVerdictHolds/$(echo "${target%%/*}__${target#*/}" | tr - _)" ;;
  *) filter="EveryDriver/ProvingGround.EveryVerdictHolds/$(echo "$target" | tr - _)__*" ;;
esac
mkdir -p "$out"
status=0
QUENLOW_PROVE_SEED="$seed" QUENLOW_PROVE_COUNT="$count" QUENLOW_PROVE_OUT="$out" QUENLOW_PROVE_REPORT=1 \
  LC_ALL=C.UTF-8 "$program" --gtest_filter="$filter" > "$out/run.log" 2>&1 || status=$?
grep "^prove " "$out/run.log" | awk '!seen[$0]++' | tee "$out/report.txt"
if [ "$status" -ne 0 ]; then
  echo "failures: see $out/run.log; their programs are in $out" >&2
fi
exit "$status"
