#!/usr/bin/env bash
# Fails when a source file reaches a header through a relative path with "..":
# such an include walks around the include folders through which the build
# lets a module see only the public headers of the modules it depends on.
# Prints every offending line as file:line: text.
#
# Usage: scripts/check-includes.sh [ROOT]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

folders=()
for f in src post app cli tests bench fuzz; do
  [ -d "$f" ] && folders+=("$f")
done

offending="$(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' --include='*.cc' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^">]*\.\.' "${folders[@]}" || true)"
if [ -n "$offending" ]; then
  echo "check-includes: includes with \"..\" reach around the module fence; include by the module's prefix instead:" >&2
  echo "$offending" >&2
  exit 1
fi
