#!/usr/bin/env bash
# The demo: generates the sample airborne point cloud (200000 points of type 1) and prints its
# summary. Usage: scripts/demo.sh <build dir>   (`make demo` runs it on build/release)
#
# Each step is one `step` line: a title and the command with its arguments. Further steps (the
# programs run on the sample) are added the same way, reading and writing inside "$work".
set -euo pipefail

build=${1:?usage: scripts/demo.sh <build dir>}
if [ ! -x "$build/tests/support/sample_summary" ]; then
  echo "ERROR: cannot find '$build/tests/support/sample_summary'. build first: make demo" >&2
  exit 1
fi
# absolute, as the steps run inside their own folder
build=$(cd "$build" && pwd)
sample_summary="$build/tests/support/sample_summary"

# a private folder for the files of the steps, removed at the end
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

step() {
  local title=$1
  shift
  echo
  echo "== $title"
  echo "\$ $*"
  "$@"
}

cd "$work"
step "the sample point cloud" "$sample_summary" -n 200000 -type 1 -seed 1
