#!/usr/bin/env bash
# Times specktrim on one large LAS file and sets it beside a plain copy of the same file through the
# library (las_copy: the same read and write openers, one pass, no grid). For the fastest run of each
# it prints the wall-clock seconds, the million points per second and the peak resident memory, then
# the ratio of specktrim to the copy. specktrim reads the file twice (grid, then output), so a ratio near 2 means
# the grid costs little beside the reading and writing.
#
# Usage: bench/specktrim_bench.sh <build dir>     (a Release build holding bench/make_sample_las,
#                                                  bench/las_copy and tools/specktrim/specktrim)
# Environment: POINTS (default 20000000) points in the sample, TYPE (default 1) its point type,
#              FORMAT (default las; pcz compresses the sample and both outputs), OPTIONS (default
#              empty) further specktrim options such as "-remove_noise", RUNS (default 3) runs of
#              each, of which the fastest counts.
set -euo pipefail

build=${1:?usage: bench/specktrim_bench.sh <build dir>}
# shellcheck source=bench/bench_programs.sh
. "$(dirname "$0")/bench_programs.sh"
find_bench_programs "$build"
require_time
points=${POINTS:-20000000}
type=${TYPE:-1}
format=${FORMAT:-las}
runs=${RUNS:-3}
read -r -a options <<< "${OPTIONS:-}"
if ! [[ "$points" =~ ^[0-9]+$ && "$type" =~ ^[0-9]+$ && "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "ERROR: POINTS and TYPE must be whole numbers and RUNS at least 1, not '$points', '$type' and '$runs'" >&2
  exit 1
fi
if [ "$format" != las ] && [ "$format" != pcz ]; then
  echo "ERROR: FORMAT must be las or pcz, not '$format'" >&2
  exit 1
fi

# a private folder for the sample and the outputs, removed at the end
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "writing a sample of $points points of type $type ..."
"$make_sample_las" -type "$type" -n "$points" -o "$work/sample.las"
if [ "$format" = pcz ]; then
  "$make_sample_las" -i "$work/sample.las" -o "$work/sample.pcz"
  rm "$work/sample.las"
fi
sample="$work/sample.$format"
sample_mb=$(awk -v b="$(stat -c %s "$sample")" 'BEGIN { printf "%.1f", b / 1048576 }')
echo "sample: $sample_mb MB"

printf "%-12s %10s %12s %12s\n" "run" "seconds" "Mpoints/s" "peak MB"
row() {
  printf "%-12s %10s %12s %12s\n" "$1" "$seconds" \
    "$(awk -v n="$points" -v s="$seconds" 'BEGIN { if (s > 0) printf "%.2f", n / s / 1e6; else print "-" }')" "$peak_mb"
}

# the fastest of the runs, copy and specktrim taking turns, each writing a new file; the peak memory
# of the fastest run
copy_seconds=""
speck_seconds=""
for ((run = 0; run < runs; run++)); do
  rm -f "$work/copy.$format" "$work/denoised.$format"
  measured "$las_copy" -i "$sample" -o "$work/copy.$format"
  if [ -z "$copy_seconds" ] || awk -v a="$seconds" -v b="$copy_seconds" 'BEGIN { exit !(a < b) }'; then
    copy_seconds=$seconds
    copy_mb=$peak_mb
  fi
  measured "$specktrim" -i "$sample" -o "$work/denoised.$format" -quiet "${options[@]}"
  if [ -z "$speck_seconds" ] || awk -v a="$seconds" -v b="$speck_seconds" 'BEGIN { exit !(a < b) }'; then
    speck_seconds=$seconds
    speck_mb=$peak_mb
  fi
done

seconds=$copy_seconds
peak_mb=$copy_mb
row las_copy
seconds=$speck_seconds
peak_mb=$speck_mb
row specktrim

awk -v s="$speck_seconds" -v c="$copy_seconds" -v m="$speck_mb" -v cm="$copy_mb" 'BEGIN {
  printf "specktrim / las_copy: time %.2f x, peak memory %.2f x\n", (c > 0 ? s / c : 0), (cm > 0 ? m / cm : 0) }'
