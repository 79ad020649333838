#!/usr/bin/env bash
# Fails when a file outside src/base/ defines its own copy of the zero of
# base/tol.h: a constant named k...Zero set to 1e-14 (kTolZero's value, in
# any spelling: 1e-14, 1.0E-14, {1e-14}). Such a copy drifts from the one the
# rest of the kernel compares with; use kTolZero instead. A zero of another
# size (a plane's 2e-5, a colour's 1e-6) is a tolerance of its own and stays.
# Prints every offending line as file:line: text.
#
# Usage: scripts/check-tolerances.sh [ROOT]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

# Every source and header of the tree, src/base/ left out.
offending="$(git ls-files --cached --others --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.cc' '*.c' |
  grep -v '^src/base/' |
  xargs -r grep -snHE '\bk[A-Za-z0-9_]*Zero[[:space:]]*(=[[:space:]]*|\{[[:space:]]*)\(?[[:space:]]*1(\.0*)?[eE]-0*14\b' ||
  true)"
if [ -n "$offending" ]; then
  echo "check-tolerances: a private copy of kTolZero; use kTolZero of base/tol.h:" >&2
  echo "$offending" >&2
  exit 1
fi
