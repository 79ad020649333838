#!/usr/bin/env bash
# Runs the parallel face-meshing tests, the turning trims run on two
# threads at once, projection contexts side by side and parallel finishing
# on worker threads, under ThreadSanitizer.
#
# Builds the kernel libraries the surfaces stand on and the program of the
# parallel meshing's tests (surface_parallel_tests) with clang 14 and
# -fsanitize=thread (build/tsan). OpenMP comes from LLVM's runtime, whose
# Archer tool tells ThreadSanitizer how OpenMP's barriers and locks order
# the threads; without it every parallel loop would be reported. A reported
# race fails the stage. Arguments go to the test program (a --gtest_filter
# narrows the run further). QUENLOW_TSAN_BUILD_ONLY=1 builds the program and runs nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/tsan"
archer="/usr/lib/llvm-14/lib/libarcher.so"
if [ ! -f "$archer" ]; then
  echo "tsan: $archer not found (package libomp-14-dev, see scripts/setup.sh)" >&2
  exit 2
fi

# Warnings are judged by the test command's two builds; this one only looks
# for races.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
  -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DQUENLOW_TESTS=ON -DQUENLOW_BENCH=OFF -DQUENLOW_WERROR=OFF >/dev/null
cmake --build "$build" --target surface_parallel_tests turning_threads_tests position_threads_tests \
  strategies_threads_tests
if [ "${QUENLOW_TSAN_BUILD_ONLY:-0}" = 1 ]; then
  exit 0
fi

export OMP_TOOL_LIBRARIES="$archer"
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:ignore_noninstrumented_modules=1"
export LC_ALL=C.UTF-8
"$build/src/surface/surface_parallel_tests" "$@"
# Each trim keeps its state in its own call: two at once share nothing.
"$build/src/turning/turning_threads_tests"
# Contexts with visit stores of their own share only reads of the set-up.
"$build/src/position/position_threads_tests"
# Workers project passes while the calling thread writes them.
"$build/src/strategies/strategies_threads_tests"
