#!/usr/bin/env bash
# Builds and runs the editor. Arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh" build
exec "$root/build/gui/tavrin-bench" "$@"
