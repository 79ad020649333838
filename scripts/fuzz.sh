#!/usr/bin/env bash
# Fuzzes every reader of outside data for a bounded time.
#
# Builds the kernel libraries the targets link with clang 14 and
# -fsanitize=fuzzer-no-link,address,undefined and each target of fuzz/ as a
# libFuzzer program (build/fuzz; or, when QUENLOW_FUZZ_BUILD names a build
# folder configured with QUENLOW_FUZZ=ON, such as the test command's
# sanitizer build, the targets of that build, so that the kernel is not
# compiled again), then runs each target on a copy of its seeds
# (fuzz/corpus/<name>/, and its dictionary fuzz/dict/<name>.dict when there
# is one) for QUENLOW_FUZZ_SECONDS seconds
# (45 by default; 0 builds the targets and fuzzes nothing). Targets run
# QUENLOW_FUZZ_JOBS at a time (2 by default). The whole run is held to
# QUENLOW_FUZZ_BUDGET seconds of wall time (150 by default, so that the
# test command fits two cores; each reader's seeds and the reproducers kept
# under tests/data also replay in the tests): when more targets are run than
# fit at QUENLOW_FUZZ_SECONDS each, each gets an equal share of the budget
# (at least 10 seconds), so that the stage does not lengthen with every
# reader a new module adds. A target that finds a crash, a
# leak, an input slower than 10 s or memory beyond the limits fails the
# stage; the input it found is kept under findings/<name>/ of the build folder
# (build/fuzz/findings/<name>/ when fuzz.sh builds its own) and its log is
# printed.
#
# Arguments name targets to run (all when none).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${QUENLOW_FUZZ_SECONDS:-45}"
jobs="${QUENLOW_FUZZ_JOBS:-2}"
budget="${QUENLOW_FUZZ_BUDGET:-150}"
build="${QUENLOW_FUZZ_BUILD:-$root/build/fuzz}"

if [ -n "${QUENLOW_FUZZ_BUILD:-}" ]; then
  if ! grep -q '^QUENLOW_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "fuzz: $build is not a build configured with QUENLOW_FUZZ=ON" >&2
    exit 2
  fi
else
  # The targets and the kernel libraries they link carry the fuzzer's
  # coverage (quenlow_fuzz_program); the targets add the libFuzzer driver when they
  # link (fuzz/CMakeLists.txt). Line tables only (-g1): a finding's stack
  # still names file and line, and the build is cheaper than with -g.
  sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
    -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DQUENLOW_FUZZ=ON -DQUENLOW_TESTS=OFF -DQUENLOW_BENCH=OFF -DQUENLOW_WERROR=ON >/dev/null
fi
cmake --build "$build" --target fuzz_targets --parallel "$(( $(nproc) < 4 ? $(nproc) : 4 ))"

if [ "$seconds" -le 0 ]; then
  exit 0
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LC_ALL=C.UTF-8

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$root"/fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

# Each target's share of the budget: rounds of $jobs targets share it.
rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
if [ "$rounds" -gt 0 ] && [ $(( seconds * rounds )) -gt "$budget" ]; then
  seconds=$(( budget / rounds ))
  if [ "$seconds" -lt 10 ]; then seconds=10; fi
  echo "fuzz: ${#targets[@]} targets, $jobs at a time, $seconds s each within the budget of $budget s"
fi

work="$build/run"
rm -rf "$work"
mkdir -p "$work"

# One target: seeds copied, so that what the run adds stays out of the tree.
fuzz_one() {
  local name="$1"
  local maxlen
  maxlen="$(grep -o -m1 -- '-max_len=[0-9]*' "$root/fuzz/$name.cpp" | cut -d= -f2 || true)"
  local corpus="$work/$name/corpus"
  local findings="$build/findings/$name"
  mkdir -p "$corpus" "$findings"
  cp "$root/fuzz/corpus/$name/"* "$corpus/" 2>/dev/null || true
  # The examples and module fixtures the target names on its "Seeds:" line.
  local globs
  globs="$(sed -n 's|^// Seeds:[ ]*||p' "$root/fuzz/$name.cpp" | head -n 1)"
  local g
  for g in $globs; do
    (cd "$root" && for f in $g; do [ -f "$f" ] && cp "$f" "$corpus/"; done) || true
  done
  local args=(-max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10
              -print_final_stats=1 -artifact_prefix="$findings/")
  if [ -n "$maxlen" ]; then args+=(-max_len="$maxlen"); fi
  if [ -f "$root/fuzz/dict/$name.dict" ]; then args+=(-dict="$root/fuzz/dict/$name.dict"); fi
  if "$build/fuzz/fuzz_$name" "${args[@]}" "$corpus" >"$work/$name.log" 2>&1; then
    # What the run tried and reached, from libFuzzer's final statistics and
    # its last status line: a target whose rate or edges fall is fuzzing less.
    local units rate edges
    units="$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" | grep -o '[0-9]*$' || echo '?')"
    rate="$(grep -m1 -o 'stat::average_exec_per_sec: *[0-9]*' "$work/$name.log" | grep -o '[0-9]*$' || echo '?')"
    edges="$(grep -o 'cov: [0-9]*' "$work/$name.log" | tail -n 1 | grep -o '[0-9]*$' || echo '?')"
    echo "fuzz $name: passed ($units inputs, $rate a second, $edges edges)"
  else
    echo "fuzz $name: FAILED; the input is in $findings/"
    tail -n 80 "$work/$name.log"
    return 1
  fi
}

failed=0
running=0
pids=()
names=()
for name in "${targets[@]}"; do
  if [ ! -f "$root/fuzz/$name.cpp" ]; then
    echo "fuzz: no target $name" >&2
    exit 2
  fi
  fuzz_one "$name" &
  pids+=("$!")
  names+=("$name")
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
    running=$((running - 1))
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
exit "$failed"
