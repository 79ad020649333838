#!/usr/bin/env bash
# Installs the set-up and proves it complete, then runs every test suite through
# CTest on two builds: one with AddressSanitizer and UndefinedBehaviorSanitizer
# and warnings as errors (build/test, clang 14), and the Release configuration
# that scripts/build.sh ships, with its tests built and warnings as errors
# (build/release-tests, GCC; the shipped build/release stays as build.sh leaves
# it). Arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"

# No include reaches around the module fence with "..".
"$root/scripts/check-includes.sh"
"$root/scripts/check-records.sh"  # no record read or written field by field by hand outside src/base/
# Every level that passes a failure up traces it.
"$root/scripts/check-failure-traces.sh"

# The sanitizer build keeps line tables only (-g1: stack traces still name file
# and line) and leaves the benchmark programs to the Release build, which
# compiles them too: with full debug information in every test program the
# build needs several gigabytes of disk, more than a shared machine may have.
# The Release build compiles each bench folder's files into one program,
# eight to a translation unit (cmake/Quenlow.cmake, quenlow_bench_programs):
# 75 benchmark programs took 415 s of processor time to compile and link, the
# 19 programs of the same benchmarks take 204 s.
# Both builds run each test program as four GoogleTest shards, a process each,
# rather than a process per test (a sanitized process costs a good part of a
# second to start and end).
# Both builds compile the test files themselves with -Og, GCC's level for code
# being debugged (the libraries, programs and benchmarks keep their
# configuration's flags): the test files, GoogleTest's macros expanded many
# times over, are most of the work of both builds, and at -Og they compile in
# little more than the time of -O0 (about 60 % of -O1's under the sanitizers)
# while their judges run about as fast as at -O1 (at -O0 the brute-force
# judges of the positioning tests ran four times as long).
# Both builds compile the test files eight to a translation unit, each file in
# a namespace of its own (cmake/Quenlow.cmake, quenlow_test_units): the kernel
# headers and the GoogleTest and standard templates the files share are then
# compiled once per unit instead of once per file. On the positioning and
# meshing test programs under the sanitizers this took the compile and link
# time from 557-570 s to 186-245 s of processor time in two rounds on a busy
# machine (four to a unit: 272 s; sixteen: 187 s, with more memory and fewer
# units to share out between processors). A unit peaks at about 2 GB under
# the sanitizers. GoogleTest's header is no longer precompiled for the test
# programs (QUENLOW_PCH): it saved a third of a test file's compile time when
# each file was compiled alone, but a unit parses it once for eight files, and
# loading the precompiled header into every unit cost more than that. On the
# curve-data, tool and spline test programs, one build after the other on the
# same machine, compile and link took 168 s of processor time with it and 151 s
# without under the sanitizers, 141 s and 100 s in the Release build.
# Under the sanitizers the heavy judges (brute-force and reference
# comparisons over generated cases) run a fixed share of their cases, a
# quarter (tests/support/judge_depth.h): each such test still runs and
# asserts, on the first cases of the same sequence, and the Release build runs
# every case. A sanitized case costs several times an optimised one, and
# without a share the sanitized run would grow with every module's judges.
# QUENLOW_FULL_JUDGES=1 runs every case under the sanitizers too. The eleven
# judges sized so far took about 100 s of processor time under the sanitizers
# at full depth and take 38 s now. Judges over fixed lists of the kinds users
# have (fine teeth, lines through every vertex, every node of a buffer) keep
# every shape and check a share of its points there (JudgeStride). The
# suites of those sized so far (area ranges, raster clipping, Voronoi and
# entry-point offsets of fine teeth, raster links, walks and link checks by
# brute force, buffer nodes) took 463 s of processor time under the
# sanitizers at full depth and take 176 s.
test_options=(-DQUENLOW_PCH=OFF -DQUENLOW_TEST_SHARDS=4 -DQUENLOW_TEST_CODE_FLAGS=-Og -DQUENLOW_TEST_UNITY=8)
# The sanitizer build is compiled with clang 14 and is also the fuzzing build
# (QUENLOW_FUZZ): the kernel libraries carry libFuzzer's coverage as well as
# the sanitizers, the fuzz targets link there as libFuzzer programs beside
# their replay programs, and the fuzz stage below runs them instead of
# compiling the kernel a third time in a build of its own (scripts/fuzz.sh
# alone still does). That build of its own cost about 940 s of processor
# time, a seventh of the whole command, 4 minutes on 2 cores. Clang compiles
# the sanitized test units in about the time GCC does (83 s against 79 s on
# a sample; clang's -Og is its -O1); the coverage is left out of the test
# files (it costs them a fifth more compile time and fuzzes nothing), and the
# tests running through instrumented libraries take about as long as before.
# On a shared machine under a load of 15 to 28, the whole clang build, fuzz
# targets included, took 3,430 s of processor time, the GCC Release build
# beside it 2,720 s, ThreadSanitizer's stage 330 s: loaded figures, inflated
# alike, for the proportions only. GCC's warnings are still judged, as
# errors, by the Release build, which compiles the same libraries and test
# files. The two compilers evaluate a call's arguments in opposite orders, so
# a test that generates cases draws its random numbers one to a statement,
# or the two builds would judge different cases (docs/architecture.md).
build="$root/build/test"
# A build folder configured with another compiler is configured anew.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DQUENLOW_FUZZ=ON \
  -DQUENLOW_SANITIZE=ON -DQUENLOW_WERROR=ON -DQUENLOW_TESTS=ON -DQUENLOW_BENCH=OFF "${test_options[@]}"
"$root/scripts/check-setup.sh" "$build"
cmake --build "$build"

release="$root/build/release-tests"
QUENLOW_BUILD_DIR="$release" "$root/scripts/build.sh" -DQUENLOW_TESTS=ON -DQUENLOW_WERROR=ON "${test_options[@]}"
"$root/scripts/check-setup.sh" "$release"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for dir in "$build" "$release"; do
  echo "== Tests of $(basename "$dir")"
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)" "$@") || status=1
done

# Fuzzing: every reader's fuzz target for a bounded time (QUENLOW_FUZZ_SECONDS),
# the targets of the sanitizer build.
QUENLOW_FUZZ_BUILD="$build" "$root/scripts/fuzz.sh" || status=1
# The parallel face meshing under ThreadSanitizer.
"$root/scripts/tsan.sh" || status=1
exit "$status"
