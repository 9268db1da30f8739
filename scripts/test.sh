#!/usr/bin/env bash
# Builds and runs every test; in CI (or with --all) also the sanitizer run and the checks.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
jobs=$(nproc)

bash scripts/build.sh build
# Headless defaults: no sound device, no display needed.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# GPU and window tests share one software rasteriser and X server with everything else that
# runs; a test that fails is run once more before it counts as failed.
ctest --test-dir build --output-on-failure -j "$jobs" --repeat until-pass:2

if [ -n "${CI:-}" ] || [ "${1:-}" = "--all" ]; then
  echo "== format check"
  bash scripts/format.sh --check
  echo "== layering check (the include arrows between folders)"
  python3 scripts/layering.py
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer (tests without GPU or display)"
  # Leak checking stays off: the GUI toolkit keeps process-lifetime allocations, and test
  # discovery runs every test binary once at build time.
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
  bash scripts/build.sh build-asan -DTAVRIN_SANITIZE=ON -DTAVRIN_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE 'gpu|gui' --repeat until-pass:2
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer (GPU and display tests)"
  # Only these reach the GPU layer, the device layer and the GUI; a test that fails is run
  # once more, as in the plain run.
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'gpu|gui' --repeat until-pass:2
  unset ASAN_OPTIONS UBSAN_OPTIONS
  if [ -x scripts/fuzz.sh ]; then
    echo "== fuzz targets"
    bash scripts/fuzz.sh
  fi
fi
