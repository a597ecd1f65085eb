#!/usr/bin/env bash
# Times specktrim over several inputs on one core and on several cores (the multi-process runner) and
# checks that both give the same output files byte for byte. The goal: with 4 cores, 8 inputs of
# 2 million points run at least 3 times as fast as on one core (on a machine with 4 idle cores).
#
# Usage: bench/cores_bench.sh <build dir>     (a Release build holding bench/make_sample_las and
#                                              tools/specktrim/specktrim)
# Environment: FILES (default 8) inputs, POINTS (default 2000000) points per input, CORES (default 4)
#              processes of the second run, OPTIONS (default empty) further specktrim options.
set -euo pipefail

build=${1:?usage: bench/cores_bench.sh <build dir>}
make_sample_las="$build/bench/make_sample_las"
specktrim="$build/tools/specktrim/specktrim"
for program in "$make_sample_las" "$specktrim"; do
  if [ ! -x "$program" ]; then
    echo "ERROR: cannot find '$program'. build it first: cmake --build <build dir> --target make_sample_las specktrim" >&2
    exit 1
  fi
done
files=${FILES:-8}
points=${POINTS:-2000000}
cores=${CORES:-4}
read -r -a options <<< "${OPTIONS:-}"
for value in "$files" "$points" "$cores"; do
  if ! [[ "$value" =~ ^[0-9]+$ ]] || [ "$value" -lt 1 ]; then
    echo "ERROR: FILES, POINTS and CORES must be positive whole numbers, not '$value'" >&2
    exit 1
  fi
done

# a private folder for the inputs and the outputs, removed at the end
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/one" "$work/several"

echo "writing $files inputs of $points points ..."
inputs=()
for ((i = 0; i < files; i++)); do
  "$make_sample_las" -type 1 -n "$points" -seed $((i + 1)) -o "$work/input$i.las"
  inputs+=("$work/input$i.las")
done

# wall-clock seconds of one run
timed() {
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

one=$(timed "$specktrim" -quiet "${options[@]}" -i "${inputs[@]}" -odir "$work/one" -cores 1)
several=$(timed "$specktrim" -quiet "${options[@]}" -i "${inputs[@]}" -odir "$work/several" -cores "$cores")

for input in "${inputs[@]}"; do
  name=$(basename "$input")
  if ! cmp -s "$work/one/$name" "$work/several/$name"; then
    echo "ERROR: the outputs of '$name' on 1 and on $cores cores differ" >&2
    exit 1
  fi
done

printf "%-10s %10s\n" "cores" "seconds"
printf "%-10s %10s\n" 1 "$one"
printf "%-10s %10s\n" "$cores" "$several"
awk -v a="$one" -v b="$several" -v c="$cores" 'BEGIN {
  x = (b > 0 ? a / b : 0); printf "speed-up on %d cores: %.2f x (goal for 4 cores: 3 x)\n", c, x }'
