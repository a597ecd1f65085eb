#!/usr/bin/env bash
# Compares the library's pcz compression with two general-purpose compressors, `zstd -3` and
# `xz -6` (both single-threaded), on the same LAS files: the benchmarks' airborne-like sample of
# each point type, written by make_sample_las. For each method it prints the compressed size, the
# size as a fraction of the LAS file, and compression and decompression speed in million points per
# second and MB of LAS data per second (file to file, timed around the whole program run). Every
# decompressed result is checked: the LAS file rebuilt from the pcz file and the zstd and xz output
# must equal the sample byte for byte.
#
# Usage: bench/run_compression.sh <build dir>      (a Release build holding bench/make_sample_las)
# Environment: POINTS (default 5000000) points per sample, TYPES (default "1 3 6 7") point types.
# compression_bench in the same folder measures the library alone, without program start and files.
set -euo pipefail

build=${1:?usage: bench/run_compression.sh <build dir>}
make_sample_las="$build/bench/make_sample_las"
if [ ! -x "$make_sample_las" ]; then
  echo "ERROR: cannot find '$make_sample_las'. build it first: cmake --build <build dir> --target make_sample_las" >&2
  exit 1
fi
for program in zstd xz cmp; do
  if ! command -v "$program" >/dev/null; then
    echo "ERROR: '$program' is not installed (apt-get install zstd xz-utils diffutils)" >&2
    exit 1
  fi
done
points=${POINTS:-5000000}
types=${TYPES:-1 3 6 7}
if ! [[ "$points" =~ ^[0-9]+$ ]]; then
  echo "ERROR: POINTS must be a whole number, not '$points'" >&2
  exit 1
fi

# a private folder for the samples and their compressed forms, removed at the end
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# runs a command with its arguments and leaves the wall-clock seconds it took in $elapsed
elapsed=0
timed() {
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
}

# runs a command whose standard output goes to a file, timed the same way
timed_to() {
  local output=$1
  shift
  local start=$EPOCHREALTIME
  "$@" >"$output"
  local end=$EPOCHREALTIME
  elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
}

size_of() { stat -c %s "$1"; }

# one line of the table: type, method, compressed bytes, LAS bytes, points, seconds to compress and
# to decompress
row() {
  awk -v type="$1" -v method="$2" -v packed="$3" -v las="$4" -v n="$5" -v c="$6" -v d="$7" 'BEGIN {
    printf "%4s  %-8s %10.2f %8.4f %10.2f %10.1f %10.2f %10.1f\n", type, method, packed / 1e6, packed / las,
           n / c / 1e6, las / c / 1e6, n / d / 1e6, las / d / 1e6 }'
}

echo "samples of $points points; speeds are file to file, one run each, single-threaded"
printf "%4s  %-8s %10s %8s %10s %10s %10s %10s\n" "type" "method" "size MB" "ratio" "comp Mpt/s" "comp MB/s" \
  "dec Mpt/s" "dec MB/s"
for type in $types; do
  las="$work/sample-type$type.las"
  "$make_sample_las" -type "$type" -n "$points" -o "$las"
  las_bytes=$(size_of "$las")
  # the generator gives about the requested count; the header's count is the exact one
  count=$(od -An -tu4 -j107 -N4 "$las" | tr -d ' ')
  if [ "$count" = 0 ]; then
    count=$(od -An -tu8 -j247 -N8 "$las" | tr -d ' ')
  fi
  printf "%4s  %-8s %10.2f %8.4f\n" "$type" "las" "$(awk -v b="$las_bytes" 'BEGIN { print b / 1e6 }')" 1

  timed "$make_sample_las" -i "$las" -o "$work/sample.pcz"
  compress=$elapsed
  timed "$make_sample_las" -i "$work/sample.pcz" -o "$work/restored.las"
  decompress=$elapsed
  cmp -s "$las" "$work/restored.las" || { echo "ERROR: the LAS file rebuilt from pcz differs from the sample" >&2; exit 1; }
  row "$type" "pcz" "$(size_of "$work/sample.pcz")" "$las_bytes" "$count" "$compress" "$decompress"

  timed zstd -3 -T1 -q -f "$las" -o "$work/sample.las.zst"
  compress=$elapsed
  timed zstd -d -q -f "$work/sample.las.zst" -o "$work/restored.las"
  decompress=$elapsed
  cmp -s "$las" "$work/restored.las" || { echo "ERROR: zstd did not restore the sample" >&2; exit 1; }
  row "$type" "zstd -3" "$(size_of "$work/sample.las.zst")" "$las_bytes" "$count" "$compress" "$decompress"

  timed_to "$work/sample.las.xz" xz -6 -T1 -c "$las"
  compress=$elapsed
  timed_to "$work/restored.las" xz -d -T1 -c "$work/sample.las.xz"
  decompress=$elapsed
  cmp -s "$las" "$work/restored.las" || { echo "ERROR: xz did not restore the sample" >&2; exit 1; }
  row "$type" "xz -6" "$(size_of "$work/sample.las.xz")" "$las_bytes" "$count" "$compress" "$decompress"

  rm -f "$las" "$work/sample.pcz" "$work/restored.las" "$work/sample.las.zst" "$work/sample.las.xz"
done
