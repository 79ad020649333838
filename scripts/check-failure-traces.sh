#!/usr/bin/env bash
# Fails when a kernel or poster function passes a failure up without its own
# level's trace:
#   if (rc != ERR_OK) return rc;
# Every level that hands a failure on traces it once with
#   if (rc != ERR_OK) return ErrorFail(rc, kSrc);
# (base/error.h). The vector helpers of base/vec.cpp are the one exception:
# their ERR_DEGENERATE is an answer their callers test for, not a failure.
# Prints every offending line as file:line: text.
#
# Usage: scripts/check-failure-traces.sh [ROOT]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

folders=()
for f in src post; do
  [ -d "$f" ] && folders+=("$f")
done

offending="$(grep -rnE --include='*.cpp' --include='*.h' \
  'if \(([A-Za-z_][A-Za-z0-9_]*) != ERR_OK\) return \1;' "${folders[@]}" \
  | grep -v '^src/base/vec\.cpp:' || true)"
if [ -n "$offending" ]; then
  echo "check-failure-traces: a failure passed up without this level's trace; write 'return ErrorFail(code, kSrc);':" >&2
  echo "$offending" >&2
  exit 1
fi
