#!/usr/bin/env bash
# Runs examples/demo.m in octave-cli with the modules of build/mex and the toolbox (make demo
# builds the modules first): it fits simulated curves with quadstats_fit, registers them and
# writes the figure of quadstats_plot to build/demo/quadstats_demo.png.
#
#   scripts/demo.sh [figure.png]
#
# QS_MEX_DIR chooses another folder holding the modules.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mexdir=${QS_MEX_DIR:-$root/build/mex}
png=${1:-$root/build/demo/quadstats_demo.png}
case "$png" in /*) ;; *) png="$PWD/$png" ;; esac

for module in quadstats_log_mex quadstats0_log_mex quadstats_warp_mex; do
  if [ ! -f "$mexdir/$module.mex" ]; then
    echo "demo: $mexdir/$module.mex is missing; build the modules first (make)." >&2
    exit 1
  fi
done
command -v octave-cli >/dev/null || { echo "demo: octave-cli is not installed (make deps)." >&2; exit 1; }
mkdir -p "$(dirname "$png")"

# run() changes into examples/ while the demo runs, so its helper functions are found
# without putting examples/ (whose demo.m shadows Octave's own demo) on the path.
octave-cli --no-history --norc --quiet --eval \
  "addpath('$mexdir'); addpath('$root/toolbox'); qs_demo_png = '$png'; run('$root/examples/demo.m');"
