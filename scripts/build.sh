#!/usr/bin/env bash
# Release build of the program, the kernel libraries, the tools and the benchmarks.
#
# Usage: scripts/build.sh [CMAKE_OPTION...]
# QUENLOW_BUILD_DIR names the build folder (default build/release); options are
# added to the configuration, so that the test command builds and tests this
# very configuration in a folder of its own with -DQUENLOW_TESTS=ON.
# QUENLOW_CONFIGURE_ONLY=1 configures the folder and builds nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUENLOW_BUILD_DIR:-$root/build/release}"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENLOW_TESTS=OFF "$@"
if [ "${QUENLOW_CONFIGURE_ONLY:-0}" = 1 ]; then
  exit 0
fi
cmake --build "$build"
