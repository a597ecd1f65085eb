#!/usr/bin/env bash
# Times specktrim where most points stand alone in their voxel, against the same number of points at
# the default step: the ordinary sample of POINTS points at the default step and at -step 0.05, and
# SPREAD_POINTS points drawn at random over the whole 32-bit range of stored coordinates at the default
# step (beside the first SPREAD_POINTS points of the sample at the default step). For the fastest of
# RUNS runs of each it prints the wall-clock seconds and the peak resident memory, and the ratio to the
# run at the default step. The goal: at most 10 x the time of the default step and at most 300 MB.
#
# Usage: bench/specktrim_voxels.sh <build dir>    (a Release build holding bench/make_sample_las,
#                                                 bench/las_copy and tools/specktrim/specktrim)
# Environment: POINTS (default 2000000), SPREAD_POINTS (default 500000), RUNS (default 3).
set -euo pipefail

build=${1:?usage: bench/specktrim_voxels.sh <build dir>}
# shellcheck source=bench/bench_programs.sh
. "$(dirname "$0")/bench_programs.sh"
find_bench_programs "$build"
require_time
points=${POINTS:-2000000}
spread_points=${SPREAD_POINTS:-500000}
runs=${RUNS:-3}
if ! [[ "$points" =~ ^[1-9][0-9]*$ && "$spread_points" =~ ^[1-9][0-9]*$ && "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "ERROR: POINTS, SPREAD_POINTS and RUNS must be whole numbers above 0, not '$points', '$spread_points' and '$runs'" >&2
  exit 1
fi

# a private folder for the samples and the outputs, removed at the end
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "writing a sample of $points points and one of $spread_points points over the whole 32-bit range ..."
"$make_sample_las" -type 1 -n "$points" -o "$work/sample.las"
"$make_sample_las" -type 1 -n "$spread_points" -o "$work/small.las"
"$make_sample_las" -type 1 -n "$spread_points" -spread 1 -o "$work/spread.las"

# fastest <input> <options...>: the fastest of the runs into $best_seconds, its peak memory into $best_mb
fastest() {
  local input=$1
  shift
  best_seconds=""
  for ((run = 0; run < runs; run++)); do
    rm -f "$work/out.las"
    measured "$specktrim" -i "$input" -o "$work/out.las" -quiet "$@"
    if [ -z "$best_seconds" ] || awk -v a="$seconds" -v b="$best_seconds" 'BEGIN { exit !(a < b) }'; then
      best_seconds=$seconds
      best_mb=$peak_mb
    fi
  done
}

printf "%-34s %10s %9s %9s %10s\n" "run" "points" "seconds" "peak MB" "x default"
# row <name> <points> <seconds of the run at the default step>
row() {
  printf "%-34s %10s %9s %9s %10s\n" "$1" "$2" "$best_seconds" "$best_mb" \
    "$(awk -v s="$best_seconds" -v d="$3" 'BEGIN { if (d > 0) printf "%.1f", s / d; else print "-" }')"
}

fastest "$work/sample.las"
default_seconds=$best_seconds
row "sample, default step" "$points" "$default_seconds"
fastest "$work/sample.las" -step 0.05
row "sample, -step 0.05" "$points" "$default_seconds"
fastest "$work/small.las"
small_seconds=$best_seconds
row "smaller sample, default step" "$spread_points" "$small_seconds"
fastest "$work/spread.las"
row "spread over the 32-bit range" "$spread_points" "$small_seconds"
