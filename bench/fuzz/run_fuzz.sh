#!/bin/bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer), writes
# their seeds with the library itself and runs each target for a limited time. Not part of the default
# build: the library is configured with clang in a build folder of its own.
#
# Usage: bench/fuzz/run_fuzz.sh [seconds per target] [target ...]
#   targets: point_reader, las_reader (default: both), and the side-format readers side_bin, side_qi,
#   side_dtm, side_bil, side_shp, side_asc, side_txt, side_dbf; seconds default to 120.
# Environment: FUZZ_JOBS (default: all cores) is the number of fuzzing processes; FUZZ_DIR (default:
# <repo>/build-fuzz) holds the build, the seeds, the growing corpora, each target's log and any
# crash, timeout or out-of-memory input (crash-*, timeout-*, oom-* in FUZZ_DIR/findings).
# Reproduce a finding: FUZZ_DIR/fuzz_<target> FUZZ_DIR/findings/<file>
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-120}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(point_reader las_reader); fi
out="${FUZZ_DIR:-$repo/build-fuzz}"
jobs="${FUZZ_JOBS:-$(nproc)}"

mkdir -p "$out"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$repo" -B "$out/lib" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >"$out/cmake.log" 2>&1 || { cat "$out/cmake.log"; exit 1; }
cmake --build "$out/lib" --target pointlib_reader_las pointlib_read_opener pointlib_dbf pointlib_writer pointsuite_test_support >/dev/null

# every library built above, as one group so that their order does not matter
libs=()
while IFS= read -r lib; do libs+=("$lib"); done < <(find "$out/lib" -name 'lib*.a' | sort)
link=(-Wl,--start-group "${libs[@]}" -Wl,--end-group)
flags=(-std=c++17 -g -O1 -I "$repo" $sanitize)

clang++ "${flags[@]}" "$repo/bench/fuzz/make_seeds.cpp" "${link[@]}" -o "$out/make_seeds"
for target in "${targets[@]}"; do
  case "$target" in
    # one source for every side-format reader, the format chosen by its extension
    side_*) clang++ "${flags[@]}" -fsanitize=fuzzer -DFUZZ_EXTENSION="\".${target#side_}\"" \
              "$repo/bench/fuzz/fuzz_side_reader.cpp" "${link[@]}" -o "$out/fuzz_$target" ;;
    *) clang++ "${flags[@]}" -fsanitize=fuzzer "$repo/bench/fuzz/fuzz_$target.cpp" "${link[@]}" -o "$out/fuzz_$target" ;;
  esac
done

mkdir -p "$out/seeds/point_reader" "$out/seeds/las_reader" "$out/findings"
for target in "${targets[@]}"; do mkdir -p "$out/seeds/$target"; done
(cd "$out" && ./make_seeds "$out/seeds")

status=0
for target in "${targets[@]}"; do
  mkdir -p "$out/corpus/$target"
  echo "fuzzing $target for $seconds s"
  # fork mode: one time limit for all workers, and the run goes on after a finding to collect more
  (cd "$out" && "./fuzz_$target" "corpus/$target" "seeds/$target" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 \
    -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -close_fd_mask=2 \
    -artifact_prefix="findings/" >"$target.log" 2>&1) || status=1
done
if ls "$out/findings" | grep -q .; then
  status=1
  ls -l "$out/findings"
fi
exit $status
