#!/usr/bin/env bash
# Fails when a stored record is read or written field by field by hand
# outside src/base/: two or more StreamPut* (or StreamGet*) calls in a row,
# on one line or on consecutive lines. Such a record is described once with
# base/record.h instead (one table the reader, the writer and the defaults
# walk). A single call, for a count ahead of a variable number of records or
# a version number ahead of a record, is not a run.
# Prints every offending run as file:line: text.
#
# Usage: scripts/check-records.sh [ROOT]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

offending="$(find src post -name '*.cpp' -o -name '*.h' 2>/dev/null | grep -v '^src/base/' | sort |
  xargs awk '
    FNR == 1 { put = 0; get = 0 }
    {
      p = gsub(/StreamPut(I32|F64)\(/, "&")
      g = gsub(/StreamGet(I32|F64)\(/, "&")
      put = p > 0 ? put + p : 0
      get = g > 0 ? get + g : 0
      if ((p > 0 && put >= 2) || (g > 0 && get >= 2)) print FILENAME ":" FNR ": " $0
    }' || true)"
if [ -n "$offending" ]; then
  echo "check-records: a record read or written field by field; describe it with base/record.h:" >&2
  echo "$offending" >&2
  exit 1
fi
