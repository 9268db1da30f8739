#!/usr/bin/env bash
# Builds and runs the main program. Arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh" build
exec "$root/build/app/tavrin-bench" "$@"
