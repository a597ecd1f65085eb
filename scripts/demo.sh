#!/usr/bin/env bash
# The demo: generates the sample airborne point cloud (200000 points of type 1 with planted noise),
# prints its summary and writes it as LAS, runs specktrim on it (listing every noise point it finds),
# checks the points it found against the planted ones, and removes them in a second run.
# Usage: scripts/demo.sh <build dir>   (`make demo` runs it on build/release)
#
# Each step is one `step` line: a title and the command with its arguments. Further steps (the
# programs run on the sample) are added the same way, reading and writing inside "$work", and name the
# files they make in "files".
set -euo pipefail

build=${1:?usage: scripts/demo.sh <build dir>}
for program in tests/support/sample_summary tools/specktrim/specktrim; do
  if [ ! -x "$build/$program" ]; then
    echo "ERROR: cannot find '$build/$program'. build first: make demo" >&2
    exit 1
  fi
done
# absolute, as the steps run inside their own folder
build=$(cd "$build" && pwd)
sample_summary="$build/tests/support/sample_summary"
specktrim="$build/tools/specktrim/specktrim"

# the files of the steps stay in a folder of the build, to be opened after the demo; a new demo replaces them
work="$build/demo"
files=(sample.las denoised.las trimmed.pcz)
mkdir -p "$work"
(cd "$work" && rm -f "${files[@]}")

step() {
  local title=$1
  shift
  echo
  echo "== $title"
  echo "\$ $*"
  "$@"
}

cd "$work"
sample=(-n 200000 -type 1 -seed 1)
step "the sample point cloud, written as LAS" "$sample_summary" "${sample[@]}" -o sample.las
step "specktrim classifies the isolated points as noise (class 7)" "$specktrim" -i sample.las -o denoised.las -vv
step "the points it found, against the planted noise" "$sample_summary" "${sample[@]}" -check denoised.las
step "specktrim removes them, compressed output" "$specktrim" -i sample.las -o trimmed.pcz -remove_noise

echo
echo "== the files of the demo are in $work: ${files[*]}"
