# Sourced by the benchmark scripts: finds the programs they run in a build folder and measures runs.
#
# find_bench_programs <build dir>: sets make_sample_las, las_copy and specktrim to the programs of the
# build and ends the script with an ERROR line when one is missing.
find_bench_programs() {
  make_sample_las="$1/bench/make_sample_las"
  las_copy="$1/bench/las_copy"
  specktrim="$1/tools/specktrim/specktrim"
  local program
  for program in "$make_sample_las" "$las_copy" "$specktrim"; do
    if [ ! -x "$program" ]; then
      echo "ERROR: cannot find '$program'. build it first: cmake --build <build dir> --target make_sample_las las_copy specktrim" >&2
      exit 1
    fi
  done
}

# require_time: ends the script with an ERROR line when /usr/bin/time is missing
require_time() {
  if [ ! -x /usr/bin/time ]; then
    echo "ERROR: /usr/bin/time is not installed (apt-get install time)" >&2
    exit 1
  fi
}

# measured <command> <arguments>: runs the command under /usr/bin/time -v, writing the report into
# $work/time.txt; leaves its wall-clock seconds in $seconds and its peak resident memory in MB in $peak_mb
seconds=0
peak_mb=0
measured() {
  local report="$work/time.txt"
  /usr/bin/time -v -o "$report" "$@"
  seconds=$(awk -F': ' '/Elapsed \(wall clock\) time/ {
      n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; printf "%.3f", s }' "$report")
  peak_mb=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$report")
}
