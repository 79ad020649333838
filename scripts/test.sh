#!/usr/bin/env bash
# The test command. Installs the set-up and proves it complete, builds the
# kernel, poster, editor and tests twice and runs both suites through CTest:
# build/test (clang 14, AddressSanitizer and UndefinedBehaviorSanitizer,
# libFuzzer's coverage and the fuzz targets) and build/release-tests (GCC,
# the Release configuration scripts/build.sh ships, with its tests and
# benchmarks), both with warnings as errors, and compiles alone each file they
# compile in a unit that changed since the last tag (else the last merge).
# Then fuzzes every reader and runs the parallel meshing under
# ThreadSanitizer. At its end it prints each stage's wall and processor time
# and the compiler cache's hits. What runs, why, its figures and the budget
# each module keeps: docs/testing.md.
# Arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# The compiler cache serves a clone in any folder: paths under the clone are
# hashed relative to it, the working folder is not hashed, and in depend mode
# a miss costs one compile (the cache reads the compiler's dependency list
# instead of running the preprocessor once more).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1

# Each stage's figures: name, wall s, processor s (user + system of the
# programs it ran), cache hits, cache misses, exit status.
figures="$(mktemp -d)"
trap 'report; rm -rf "$figures"' EXIT
stage_count=0

# Processor seconds of every program this shell has run and waited for
# (the builtin times, run in this shell itself: a subshell would count its own).
children_cpu() {
  times >"$figures/times"
  cpu="$(awk 'NR == 2 {
    t = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] }
    printf "%.1f", t
  }' "$figures/times")"
}

# stage NAME COMMAND...: runs one stage and records its figures; its exit
# status is the command's.
stage() {
  local name="$1"
  shift
  stage_count=$((stage_count + 1))
  local log="$figures/$stage_count.ccache" t0 c0 t1 c1 rc=0
  t0="$(date +%s.%N)"
  children_cpu
  c0="$cpu"
  CCACHE_STATSLOG="$log" "$@" || rc=$?
  t1="$(date +%s.%N)"
  children_cpu
  c1="$cpu"
  local hits=0 misses=0
  if [ -f "$log" ]; then
    hits="$(grep -cE '^(direct|preprocessed)_cache_hit$' "$log" || true)"
    misses="$(grep -cE '^cache_miss$' "$log" || true)"
  fi
  awk -v n="$name" -v t0="$t0" -v t1="$t1" -v c0="$c0" -v c1="$c1" -v h="$hits" -v m="$misses" -v rc="$rc" \
    'BEGIN { printf "%s\t%.0f\t%.0f\t%d\t%d\t%d\n", n, t1 - t0, c1 - c0, h, m, rc }' >>"$figures/stages"
  return "$rc"
}

report() {
  [ -f "$figures/stages" ] || return 0
  echo
  echo "== Figures of this run ($(nproc) processors)"
  awk -F'\t' '
    { printf "%-28s %7d s wall %7d s processor", $1, $2, $3
      if ($4 + $5 > 0) printf "   cache %d/%d hits", $4, $4 + $5
      if ($6 != 0) printf "   FAILED (%d)", $6
      printf "\n"
      wall += $2; cpu += $3; hits += $4; misses += $5 }
    END {
      printf "%-28s %7d s wall %7d s processor (%.1f min)\n", "whole command", wall, cpu, wall / 60
      if (hits + misses > 0)
        printf "compiler cache: %d of %d compilations hit (%.1f %%)\n", hits, hits + misses, 100 * hits / (hits + misses)
    }' "$figures/stages"
}

stage "set-up and checks" bash -c '
  "$1/scripts/setup.sh"
  # No include reaches around the module fence with "..".
  "$1/scripts/check-includes.sh"
  # No stored record is read or written field by field by hand outside src/base/.
  "$1/scripts/check-records.sh"
  # No private copy of the zero of base/tol.h.
  "$1/scripts/check-tolerances.sh"
  # Every level that passes a failure up traces it.
  "$1/scripts/check-failure-traces.sh"' _ "$root"

# Both builds compile the library files up to eight to a unit (the default
# of QUENLOW_LIB_UNITY) and the test files thirty-two to a unit (each file in
# a namespace of its own); the sanitizer build's sized judges, compiled
# optimised, make units of eight of their own. Each test program runs as four
# GoogleTest shards, a process each; GoogleTest's header is not precompiled
# (docs/testing.md).
test_options=(-DQUENLOW_PCH=OFF -DQUENLOW_TEST_SHARDS=4 -DQUENLOW_TEST_UNITY=32 -DQUENLOW_JUDGE_UNITY=8)

# The sanitizer build is also the fuzzing build: the kernel libraries carry
# the sanitizers at -O1 with line tables (-g1), those the fuzz targets link
# also libFuzzer's coverage, the fuzz targets link there, and the fuzz stage
# runs them. Its test files are
# compiled at -O0 (at clang's -O1, which is its -Og, they cost two and a half
# times as much) except the sized judges, whose brute force needs -O1; the
# judges run an eighth of their cases here (tests/support/judge_depth.h).
# Test files carry no debug information (-g0, a twelfth of their compile
# time): a report names a test frame by its function, the kernel's frames by
# file and line.
build="$root/build/test"
# A build folder configured with another compiler is configured anew.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
stage "configure sanitizer build" bash -c '
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DQUENLOW_FUZZ=ON \
    -DQUENLOW_SANITIZE=ON -DQUENLOW_WERROR=ON -DQUENLOW_TESTS=ON -DQUENLOW_BENCH=OFF \
    -DQUENLOW_TEST_CODE_FLAGS="-O0 -g0" -DQUENLOW_JUDGE_CODE_FLAGS=-O1 "${@:3}" >/dev/null
  "$1/scripts/check-setup.sh" "$2"' _ "$root" "$build" "${test_options[@]}"
stage "build sanitizer build" cmake --build "$build"

# The Release build's test files at GCC's -Og, the level for code being
# debugged: about the cost of -O0, and the judges, which run every case
# here, as fast as at -O1. The benchmarks are compiled here to prove they
# build and never run, so their own files are at -Og too (scripts/build.sh
# keeps the configuration's flags for them, where they are timed), and a
# folder's benchmark files make one unit (up to thirty-two) instead of units
# of eight.
release="$root/build/release-tests"
stage "configure Release build" bash -c '
  QUENLOW_CONFIGURE_ONLY=1 QUENLOW_BUILD_DIR="$2" "$1/scripts/build.sh" \
    -DQUENLOW_TESTS=ON -DQUENLOW_WERROR=ON -DQUENLOW_TEST_CODE_FLAGS=-Og -DQUENLOW_BENCH_CODE_FLAGS=-Og \
    -DQUENLOW_BENCH_UNITY=32 \
    "${@:3}" >/dev/null
  "$1/scripts/check-setup.sh" "$2"' _ "$root" "$release" "${test_options[@]}"
# The resource library first, on its own: its generation, resource
# compilation and build time shows beside the time of copying the files it
# is built from (the rest of the build then skips it).
stage "resource library" cmake --build "$release" --target KelvarinENU
stage "resource files copied" bash -c '
  copy="$(mktemp -d)"
  cp -r "$1/resources/KelvarinENU_sources" "$copy/"
  rm -rf "$copy"' _ "$release"
stage "build Release build" cmake --build "$release"

# Both builds compile their library, editor, test and benchmark files in
# units, where a file that does not include what it uses still compiles; the
# project's default configuration compiles every test file alone and would
# fail. The files changed since the last tag (else since the last merge) are
# compiled alone, syntax only, with their units' flags, through the compiler
# cache (scripts/check-alone.sh, docs/testing.md).
stage "files alone" "$root/scripts/check-alone.sh" "$build" "$release"

export QT_QPA_PLATFORM=offscreen
# AddressSanitizer's allocator keeps the pages it frees instead of returning
# them to the system every few seconds: a quarter fewer page faults and a
# fifth less system time in the sanitized tests, the same checks.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:allocator_release_to_os_interval_ms=-1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for dir in "$build" "$release"; do
  echo "== Tests of $(basename "$dir")"
  stage "tests of $(basename "$dir")" ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@" || status=1
done

# Every reader's fuzz target for a bounded time, the targets of the
# sanitizer build (scripts/fuzz.sh).
stage "fuzzing" env QUENLOW_FUZZ_BUILD="$build" "$root/scripts/fuzz.sh" || status=1
# The parallel face meshing under ThreadSanitizer (scripts/tsan.sh).
stage "build ThreadSanitizer" env QUENLOW_TSAN_BUILD_ONLY=1 "$root/scripts/tsan.sh" || status=1
stage "ThreadSanitizer" "$root/scripts/tsan.sh" || status=1
exit "$status"
