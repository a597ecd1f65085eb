#!/usr/bin/env bash
# Measures the peak resident memory of specktrim under -mem on two kinds of files: one whose points
# each lie in a horizontal slice of their own (one occupied voxel per point), and one ordinary
# airborne-like sample. Beside them it measures a plain copy of the same files through the library
# (las_copy), the memory that reading and writing need without the voxel tables.
# bench/specktrim_voxels.sh measures the time of such runs.
# The goal: specktrim's peak stays below the -mem budget plus that fixed part.
#
# Usage: bench/specktrim_memory.sh <build dir>    (a Release build holding bench/make_sample_las,
#                                                 bench/las_copy and tools/specktrim/specktrim)
# Environment: SLICE_POINTS (default 1000000) points of the file of one slice per point,
#              POINTS (default 50000000) points of the ordinary sample, MEM (default 500) the -mem
#              budget in MB, STEP (default 4) the height of the slices in the first file.
set -euo pipefail

build=${1:?usage: bench/specktrim_memory.sh <build dir>}
# shellcheck source=bench/bench_programs.sh
. "$(dirname "$0")/bench_programs.sh"
find_bench_programs "$build"
require_time
slice_points=${SLICE_POINTS:-1000000}
points=${POINTS:-50000000}
mem=${MEM:-500}
step=${STEP:-4}
for value in "$slice_points" "$points" "$mem" "$step"; do
  if ! [[ "$value" =~ ^[0-9]+$ ]]; then
    echo "ERROR: SLICE_POINTS, POINTS, MEM and STEP must be whole numbers, not '$value'" >&2
    exit 1
  fi
done

# a private folder for the samples, the outputs and specktrim's temporary tiles, removed at the end
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rows=()
# measures one sample: the copy, then specktrim with the budget
measure_sample() {
  local name=$1 count=$2 sample=$3
  measured "$las_copy" -i "$sample" -o "$work/copy.las"
  local copy_mb=$peak_mb
  rm -f "$work/copy.las"
  measured "$specktrim" -i "$sample" -o "$work/denoised.las" -quiet -mem "$mem" -temp_files "$work/"
  rm -f "$work/denoised.las"
  rows+=("$(printf "%-14s %10s %9s %12s %14s %10s" "$name" "$count" "$seconds" "$peak_mb" "$copy_mb" \
    "$(awk -v p="$peak_mb" -v c="$copy_mb" -v m="$mem" 'BEGIN { print (p <= m + c ? "yes" : "NO") }')")")
}

echo "writing $slice_points points, each in a slice of height $step of its own ..."
"$make_sample_las" -type 1 -n "$slice_points" -slice_height "$step" -o "$work/slices.las"
measure_sample "one per slice" "$slice_points" "$work/slices.las"
rm -f "$work/slices.las"

echo "writing an ordinary sample of $points points ..."
"$make_sample_las" -type 1 -n "$points" -o "$work/ordinary.las"
measure_sample "ordinary" "$points" "$work/ordinary.las"

echo
echo "specktrim -mem $mem: peak resident memory against the budget plus what a plain copy needs"
printf "%-14s %10s %9s %12s %14s %10s\n" "file" "points" "seconds" "peak MB" "copy peak MB" "within"
for row in "${rows[@]}"; do echo "$row"; done
