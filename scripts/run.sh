#!/usr/bin/env bash
# Builds Quenlow and starts the definition editor; arguments go to the program
# (for example the path of a definition file).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
exec "$root/build/release/app/quenlow" "$@"
