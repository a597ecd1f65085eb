#!/usr/bin/env bash
# ThreadSanitizer build of the tests that run threads: the raw block and chunk workers of the point
# reader and writer, pcz reading and writing, specktrim's first pass, the -cores runner (whose
# children are the sanitized programs) and the signals that end a run.
# Usage: scripts/tsan.sh [build folder], default build/tsan.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/tsan}
tests=(
  tests/codec/test_codec_RawBlockThreads
  tests/codec/test_codec_PointReadWrite
  tests/codec/test_codec_ChunksAhead
  tests/pointlib/test_pointlib_ByteStreamFile
  tests/io/test_io_LASreaderLAS
  tests/io/test_io_LASwriterRoundTrip
  tests/io/test_io_LASwriterPcz
  tests/tools/test_tools_specktrim_first_pass
  tests/tools/test_tools_specktrim_cores
  tests/tools/test_tools_echocheck_cores
  tests/tools/test_tools_common_process_runner
  tests/io/test_io_child_process
  tests/io/test_io_file_commit
  tests/tools/test_tools_common_signal_endings
)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPOINTSUITE_TSAN=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target specktrim echocheck strata child_helper stub_decompressor $(for t in "${tests[@]}"; do basename "$t"; done)
export POINTSUITE_BIN="$PWD/$dir" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
failed=0
for t in "${tests[@]}"; do
  echo "== $t"
  "$dir/$t" --gtest_brief=1 || failed=1
done
exit $failed
