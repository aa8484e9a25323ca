#!/usr/bin/env bash
# The fit benchmark (bench/fit/fitbench_run.m): both simulated data sets through quadstats_fit
# with its defaults, on one core: Octave is pinned to one CPU with taskset and the modules run
# one thread (QUADSTATS_NUM_THREADS=1). Prints one line per data set: the fit's median time,
# its iterations, whether it converged, its warp error beside that of no registration, and
# their ratio.
#
#   scripts/bench-fit.sh [repeats]       (default 3 fits per data set)
#
# QS_MEX_DIR chooses the folder of the modules (default build/mex), QS_BENCH_CPU the CPU
# (default: the last CPU this process may run on).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mexdir=${QS_MEX_DIR:-$root/build/mex}
repeats=${1:-3}
for module in quadstats_log_mex quadstats0_log_mex quadstats_warp_mex; do
  if [ ! -f "$mexdir/$module.mex" ]; then
    echo "bench-fit: $mexdir/$module.mex is missing; build the modules first (make)." >&2
    exit 1
  fi
done
command -v octave-cli >/dev/null || { echo "bench-fit: octave-cli is not installed (make deps)." >&2; exit 1; }
cpu=${QS_BENCH_CPU:-$(taskset -pc $$ | sed 's/.*: *//; s/.*[-,]//')}
echo "bench-fit: one core (CPU $cpu), QUADSTATS_NUM_THREADS=1, median of $repeats fits per data set"
QUADSTATS_NUM_THREADS=1 OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 taskset -c "$cpu" \
  octave-cli --no-history --norc --quiet --eval \
  "addpath('$mexdir'); addpath('$root/toolbox'); addpath('$root/bench/fit'); fitbench_run({}, $repeats);"
