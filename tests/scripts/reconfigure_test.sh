#!/usr/bin/env bash
# A second configure of a build folder rewrites none of the files it generates: a file written
# afresh each time gets a new time stamp, and everything built from it is built again at every
# `scripts/build.sh` (and so at every start through `scripts/run.sh`). Only CMake's and
# Ninja's own bookkeeping may change.
set -euo pipefail
source_dir="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cmake -S "$source_dir" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BENCHMARKS=OFF \
  >/dev/null
touch "$dir/.before-second-configure"
sleep 1  # coarse file-system clocks
cmake -S "$source_dir" -B "$dir" >/dev/null
rewritten="$(cd "$dir" && find . -type f -newer .before-second-configure |
  grep -v -E '^\./(CMakeFiles/|CMakeCache\.txt$|build\.ninja$|compile_commands\.json$)|_include\.cmake$' ||
  true)"
if [ -n "$rewritten" ]; then
  echo "rewritten by a second configure:"
  echo "$rewritten"
  exit 1
fi
echo "a second configure rewrote no generated file"
