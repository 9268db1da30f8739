#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer) and runs each one for a bounded
# time (FUZZ_SECONDS, default 60), all in parallel. Fails when any target finds a fault.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
dir="$root/build-fuzz"
cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_FUZZ=ON -DTAVRIN_TESTS=OFF -DTAVRIN_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" --target fuzz_targets
mapfile -t targets < <(grep -v '^$' "$dir/fuzz_targets.txt" || true)
[ ${#targets[@]} -eq 0 ] && { echo "fuzz: no targets"; exit 0; }

seconds="${FUZZ_SECONDS:-60}"
work=$(mktemp -d)
pids=()
for t in "${targets[@]}"; do
  exe=$(find "$dir" -type f -name "$t" -perm -u+x | head -1)
  mkdir -p "$work/$t/corpus"
  [ -d "tests/fuzz/corpus/$t" ] && cp -r "tests/fuzz/corpus/$t/." "$work/$t/corpus/"
  (cd "$work/$t" && "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
     corpus >"$work/$t/log" 2>&1) &
  pids+=($!)
done
fail=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    echo "fuzz: $t ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz: $t FOUND A FAULT"; tail -60 "$work/$t/log"; fail=1
  fi
done
rm -rf "$work"
exit $fail
