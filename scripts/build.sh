#!/usr/bin/env bash
# Configures and builds one build folder. Usage: build.sh [folder] [extra cmake options...]
# A release build with link-time optimisation unless the options name another build type.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
dir="${1:-build}"
shift || true
case "$dir" in /*) ;; *) dir="$root/$dir" ;; esac
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir"
ln -sf "$dir/compile_commands.json" "$root/compile_commands.json" 2>/dev/null || true
