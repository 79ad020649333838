#!/usr/bin/env bash
# Writes docs/library-order.dot, the graph of the libraries and programs and
# the libraries each links, from CMake's own view of the targets
# (cmake --graphviz on a configuration without tests and benchmarks).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat > "$work/CMakeGraphVizOptions.cmake" <<'OPTS'
set(GRAPHVIZ_EXTERNAL_LIBS OFF)
set(GRAPHVIZ_GENERATE_PER_TARGET OFF)
set(GRAPHVIZ_GENERATE_DEPENDERS OFF)
set(GRAPHVIZ_IGNORE_TARGETS "qlw_fuzz.*;fuzz_.*;bench_.*;.*_tests;platform_testlib;QuenlowENU;quenlow_help")
OPTS
(cd "$work" && cmake -S "$root" -B "$work" -G Ninja -DQUENLOW_TESTS=OFF -DQUENLOW_BENCH=OFF \
  --graphviz="$work/libs.dot" >/dev/null)
{
  echo '// The library order: one node per library and program, an edge from each'
  echo '// target to a library it links. Made by scripts/library-graph.sh'
  echo '// (cmake --graphviz); render with `dot -Tsvg docs/library-order.dot`.'
  echo 'digraph "Quenlow" {'
  echo '  rankdir = BT;'
  echo '  node [ fontname = "Helvetica" ];'
  grep -E '^\s*"node[0-9]+"' "$work/libs.dot"
  echo '}'
} > "$root/docs/library-order.dot"
