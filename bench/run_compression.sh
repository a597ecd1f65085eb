#!/usr/bin/env bash
# The speed of the point path, side by side in one run on the same files: the benchmarks'
# airborne-like sample of each point type, written by make_sample_las.
#
# Raw LAS: the time of a LAS -> LAS copy through the library (las_copy, the programs' openers)
# against `cat in > out`, reading the LAS file to nothing (las_copy -nil) in million points per
# second, and specktrim with nothing to classify against the library copy.
#
# Compression: the library's pcz beside two general-purpose compressors, `zstd -3` and `xz -6`
# (both single-threaded; pcz codes chunks on the library's worker threads, see codec/coder_threads.hpp):
# the compressed size, the size as a fraction of the LAS file, and
# compression and decompression speed in million points per second and MB of LAS data per second
# (file to file, timed around the whole program run). Every decompressed result is checked: the LAS
# file rebuilt from the pcz file and the zstd and xz output must equal the sample byte for byte.
# "pcz nil" decodes the pcz file to nothing (las_copy -nil), "pcz xyz" decodes only X, Y and Z of
# the LAS 1.4 types (las_copy -nil -xyz_only).
#
# Usage: bench/run_compression.sh <build dir>      (a Release build holding bench/make_sample_las,
#                                                   bench/las_copy and tools/specktrim/specktrim)
# Environment: POINTS (default 20000000) points per sample, TYPES (default "1 3 6 7") point types,
#              RUNS (default 3) runs of each raw-LAS and pcz measurement, of which the fastest counts,
#              OTHERS (default "zstd xz") the general compressors to set beside pcz ("" for none).
# compression_bench in the same folder measures the library alone, without program start and files.
set -euo pipefail

build=${1:?usage: bench/run_compression.sh <build dir>}
# shellcheck source=bench/bench_programs.sh
. "$(dirname "$0")/bench_programs.sh"
find_bench_programs "$build"
for program in zstd xz cmp cat; do
  if ! command -v "$program" >/dev/null; then
    echo "ERROR: '$program' is not installed (apt-get install zstd xz-utils diffutils coreutils)" >&2
    exit 1
  fi
done
points=${POINTS:-20000000}
types=${TYPES:-1 3 6 7}
runs=${RUNS:-3}
others=${OTHERS-zstd xz}
if ! [[ "$points" =~ ^[0-9]+$ && "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "ERROR: POINTS and RUNS must be whole numbers, not '$points' and '$runs'" >&2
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

# Before each timed run the output of the run before is removed and what the runs before wrote is
# put on the disk (sync), outside the time: every run then writes a new file into a quiet page cache,
# instead of paying for the replaced file or for the write-back of an earlier measurement.
settle() {
  if [ -n "$1" ]; then rm -f "$1"; fi
  sync
}

# the smaller of two numbers of seconds, the first of which may be "" (none yet)
least() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b < a) print b; else print a }'; }

# runs a command that writes the file given first ("" for none) $runs times and leaves the fastest
# wall-clock seconds in $elapsed
fastest() {
  local output=$1
  shift
  local best=""
  for ((run = 0; run < runs; run++)); do
    settle "$output"
    timed "$@"
    best=$(least "$best" "$elapsed")
  done
  elapsed=$best
}

size_of() { stat -c %s "$1"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.1f", n / s / 1e6; else print "-" }'; }

# one line of the table: type, method, compressed bytes, LAS bytes, points, seconds to compress and
# to decompress
row() {
  awk -v type="$1" -v method="$2" -v packed="$3" -v las="$4" -v n="$5" -v c="$6" -v d="$7" 'BEGIN {
    printf "%4s  %-8s %10.2f %8.4f %10.2f %10.1f %10.2f %10.1f\n", type, method, packed / 1e6, packed / las,
           n / c / 1e6, las / c / 1e6, n / d / 1e6, las / d / 1e6 }'
}

echo "samples of $points points; the fastest of $runs runs for raw LAS and pcz, one run for zstd and xz (single-threaded)"
raw_table=""
for type in $types; do
  las="$work/sample-type$type.las"
  "$make_sample_las" -type "$type" -n "$points" -o "$las"
  las_bytes=$(size_of "$las")
  # the generator gives about the requested count; the header's count is the exact one
  count=$(od -An -tu4 -j107 -N4 "$las" | tr -d ' ')
  if [ "$count" = 0 ]; then
    count=$(od -An -tu8 -j247 -N8 "$las" | tr -d ' ')
  fi

  # raw LAS through the library beside cat, reading to nothing, specktrim beside the copy. The four
  # take turns, so that the runs of each meet the machine as the runs of the others do.
  cat_seconds=""
  copy_seconds=""
  nil_seconds=""
  specktrim_seconds=""
  for ((run = 0; run < runs; run++)); do
    settle "$work/cat.las"
    timed_to "$work/cat.las" cat "$las"
    cat_seconds=$(least "$cat_seconds" "$elapsed")
    settle "$work/copy.las"
    timed "$las_copy" -i "$las" -o "$work/copy.las"
    copy_seconds=$(least "$copy_seconds" "$elapsed")
    settle ""
    timed "$las_copy" -i "$las" -nil
    nil_seconds=$(least "$nil_seconds" "$elapsed")
    settle "$work/denoised.las"
    timed "$specktrim" -i "$las" -o "$work/denoised.las" -quiet
    specktrim_seconds=$(least "$specktrim_seconds" "$elapsed")
  done
  cmp -s "$las" "$work/copy.las" || { echo "ERROR: the library's copy differs from the sample" >&2; exit 1; }
  rm -f "$work/cat.las" "$work/copy.las" "$work/denoised.las"
  raw_table+=$(printf "%4s %9.3f %9.3f %11s %11s %11s %13s" "$type" "$cat_seconds" "$copy_seconds" \
    "$(ratio "$copy_seconds" "$cat_seconds")" "$(rate "$count" "$nil_seconds")" "$(rate "$count" "$copy_seconds")" \
    "$(ratio "$specktrim_seconds" "$copy_seconds")")$'\n'

  if [ -z "${header_done:-}" ]; then
    printf "%4s  %-8s %10s %8s %10s %10s %10s %10s\n" "type" "method" "size MB" "ratio" "comp Mpt/s" "comp MB/s" \
      "dec Mpt/s" "dec MB/s"
    header_done=1
  fi
  printf "%4s  %-8s %10.2f %8.4f\n" "$type" "las" "$(awk -v b="$las_bytes" 'BEGIN { print b / 1e6 }')" 1

  fastest "$work/sample.pcz" "$make_sample_las" -i "$las" -o "$work/sample.pcz"
  compress=$elapsed
  fastest "$work/restored.las" "$make_sample_las" -i "$work/sample.pcz" -o "$work/restored.las"
  decompress=$elapsed
  cmp -s "$las" "$work/restored.las" || { echo "ERROR: the LAS file rebuilt from pcz differs from the sample" >&2; exit 1; }
  row "$type" "pcz" "$(size_of "$work/sample.pcz")" "$las_bytes" "$count" "$compress" "$decompress"
  # decoding to nothing, and for the layered LAS 1.4 coders decoding X, Y and Z only (the layers of
  # the other fields are skipped)
  fastest "" "$las_copy" -i "$work/sample.pcz" -nil
  printf "%4s  %-8s %10s %8s %10s %10s %10s\n" "$type" "pcz nil" "" "" "" "" "$(rate "$count" "$elapsed")"
  if [ "$type" -ge 6 ]; then
    fastest "" "$las_copy" -i "$work/sample.pcz" -nil -xyz_only
    printf "%4s  %-8s %10s %8s %10s %10s %10s\n" "$type" "pcz xyz" "" "" "" "" "$(rate "$count" "$elapsed")"
  fi

  if [[ " $others " == *" zstd "* ]]; then
  settle "$work/sample.las.zst"
  timed zstd -3 -T1 -q -f "$las" -o "$work/sample.las.zst"
  compress=$elapsed
  settle "$work/restored.las"
  timed zstd -d -q -f "$work/sample.las.zst" -o "$work/restored.las"
  decompress=$elapsed
  cmp -s "$las" "$work/restored.las" || { echo "ERROR: zstd did not restore the sample" >&2; exit 1; }
  row "$type" "zstd -3" "$(size_of "$work/sample.las.zst")" "$las_bytes" "$count" "$compress" "$decompress"
  fi

  if [[ " $others " == *" xz "* ]]; then
  settle "$work/sample.las.xz"
  timed_to "$work/sample.las.xz" xz -6 -T1 -c "$las"
  compress=$elapsed
  settle "$work/restored.las"
  timed_to "$work/restored.las" xz -d -T1 -c "$work/sample.las.xz"
  decompress=$elapsed
  cmp -s "$las" "$work/restored.las" || { echo "ERROR: xz did not restore the sample" >&2; exit 1; }
  row "$type" "xz -6" "$(size_of "$work/sample.las.xz")" "$las_bytes" "$count" "$compress" "$decompress"
  fi

  rm -f "$las" "$work/sample.pcz" "$work/restored.las" "$work/sample.las.zst" "$work/sample.las.xz"
done

echo
echo "raw LAS (seconds are the fastest of $runs runs)"
printf "%4s %9s %9s %11s %11s %11s %13s\n" "type" "cat s" "copy s" "copy / cat" "nil Mpt/s" "copy Mpt/s" \
  "specktrim/copy"
printf "%s" "$raw_table"
