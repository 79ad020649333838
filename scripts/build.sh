#!/usr/bin/env bash
# Release build of the program, the kernel libraries, the tools and the benchmarks.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENLOW_TESTS=OFF
cmake --build "$root/build/release"
