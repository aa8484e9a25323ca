#!/usr/bin/env bash
# Fuzzes the gateways (both specified modules and their log-scale forms) through the host
# stand-in with libFuzzer, AddressSanitizer (with leak checks) and UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh SECONDS [TARGET...]
#
# Builds with clang into build-fuzz/, runs each target for SECONDS on a working copy of its seed
# corpus (fuzz/corpus/<target>/ -> fuzz/corpus-work/<target>/, kept between runs) and its
# committed regressions (fuzz/regressions/<target>/, read only), two targets at a time on two
# cores each from core 0 on (FUZZ_AT_ONCE, FUZZ_CORES_PER_TARGET and FUZZ_FIRST_CORE change that;
# the modules use the cores they are given), prints executions and coverage, and fails on any
# finding (crash, leak, timeout, out-of-memory, failed check); findings are left in
# build-fuzz/findings/<target>/.
# The modules' console lines (the target's standard output) go to /dev/null.
set -euo pipefail

secs=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_quadstats_mex fuzz_quadstats0_mex fuzz_quadstats_log_mex fuzz_quadstats0_log_mex)

for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool not found (make deps)"; exit 1; }
done

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQS_BUILD_FUZZ=ON -DQS_BUILD_MEX=OFF -DQS_BUILD_TESTS=OFF -DQS_SANITIZE=ON -DQS_WERROR=ON >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-4}" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {  # target cpu-list
  local t=$1 cpus=$2
  local work=$root/fuzz/corpus-work/$t findings=$build/findings/$t log=$build/findings/$t.log
  rm -rf "$findings" "$log" "$log.status"
  mkdir -p "$work" "$findings"
  cp -n "$root/fuzz/corpus/$t/"* "$work/" 2>/dev/null || true
  local status=0 regressions=()
  [ -d "$root/fuzz/regressions/$t" ] && regressions=("$root/fuzz/regressions/$t")
  taskset -c "$cpus" "$build/fuzz/$t" -max_total_time="$secs" -timeout=30 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/" "$work" \
    "${regressions[@]}" \
    >/dev/null 2>"$log" || status=$?
  echo "$status" >"$log.status"
}

ncpu=$(nproc)
at_once=${FUZZ_AT_ONCE:-2}
cores=${FUZZ_CORES_PER_TARGET:-2}
first_core=${FUZZ_FIRST_CORE:-0}
pids=()
i=0
for t in "${targets[@]}"; do
  first=$(( (first_core + cores * (i % at_once)) % ncpu ))
  last=$(( first + cores - 1 < ncpu ? first + cores - 1 : first ))
  run_one "$t" "$first-$last" &
  pids+=($!)
  i=$((i + 1))
  if [ $((i % at_once)) -eq 0 ]; then wait "${pids[@]}"; pids=(); fi
done
[ ${#pids[@]} -gt 0 ] && wait "${pids[@]}"

failed=0
for t in "${targets[@]}"; do
  log=$build/findings/$t.log
  status=$(cat "$log.status")
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  cov=$(grep -o 'cov: [0-9]*' <<<"$last" || echo "cov: ?")
  ft=$(grep -o 'ft: [0-9]*' <<<"$last" || echo "ft: ?")
  corpus=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' <<<"$last" || echo "corp: ?")
  found=$(find "$build/findings/$t" -type f | wc -l)
  printf '%-24s %4ss  executions: %-9s %s  %s  %s  findings: %s\n' \
    "$t" "$secs" "$execs" "$cov" "$ft" "$corpus" "$found"
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    echo "---- $t: exit status $status; last lines of $log:"
    tail -n 40 "$log"
    find "$build/findings/$t" -type f -printf '  finding: %p\n'
  fi
done
exit $failed
