#!/usr/bin/env bash
# Fails when a product file (every C++ file outside tests/ and bench/) includes from a folder that is not
# on its own floor or below it, or when folders include each other round a circle. Run from anywhere;
# lists every offending include.
#
# The floors from the ground up; a file belongs to the innermost floor whose folder holds it (io/formats/
# and io/openers/ are floors of their own above io/). The programs share the top floor, one folder each
# (tools/<program>/), and may use each other only without a circle.
floors=(pointlib codec filter transform geo index io io/formats io/openers layers tools/common gui tools)
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.inc' | grep -vE '^(tests|bench)/' || true)
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o \
    -name '*.inc' \) -print | sed 's|^\./||' | grep -vE '^(build|tests|bench)/' | sort)
fi
[ ${#files[@]} -gt 0 ] || exit 0

# every quoted include as "file included"; awk maps both to their floors and folders
grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${files[@]}" |
  sed -E 's/^([^:]*):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1 \2/' |
  awk -v floor_list="${floors[*]}" '
    BEGIN {
      count = split(floor_list, floor, " ")
      for (i = 1; i <= count; i++) rank[floor[i]] = i
      status = 0
    }
    # the floor of a path: the longest floor folder that holds it, "" for none
    function floor_of(path,   best, i) {
      best = ""
      for (i = 1; i <= count; i++)
        if (index(path, floor[i] "/") == 1 && length(floor[i]) > length(best)) best = floor[i]
      return best
    }
    # the folder that counts for circles: tools/<program>/ on the top floor, else the floor itself
    function unit_of(path, on_floor,   parts) {
      if (on_floor != "tools") return on_floor
      split(path, parts, "/")
      return parts[1] "/" parts[2]
    }
    {
      file = $1
      included = $2
      own = floor_of(file)
      if (own == "") {
        if (!(file in unplaced)) print "check_floors: " file " is on no floor"
        unplaced[file] = 1
        status = 1
        next
      }
      top = included
      sub(/\/.*/, "", top)
      if (top == "tests" || top == "bench") {
        print "check_floors: " file " includes " included ": " top "/ is not a product folder"
        status = 1
        next
      }
      other = floor_of(included)
      if (other == "") next
      if (rank[other] > rank[own]) {
        print "check_floors: " file " includes " included ": floor " other "/ is above floor " own "/"
        status = 1
      }
      from = unit_of(file, own)
      to = unit_of(included, other)
      if (from != to) {
        edge[from SUBSEP to] = file " includes " included
        units[from] = 1
        units[to] = 1
      }
    }
    END {
      # peel off the folders that include no remaining folder or that no remaining folder includes;
      # what is left lies on a circle
      do {
        removed = 0
        split("", peeled)
        for (u in units) {
          includes = 0
          included_by = 0
          for (e in edge) {
            split(e, ends, SUBSEP)
            if (ends[1] == u && (ends[2] in units)) includes = 1
            if (ends[2] == u && (ends[1] in units)) included_by = 1
          }
          if (!includes || !included_by) peeled[u] = 1
        }
        for (u in peeled) { delete units[u]; removed = 1 }
      } while (removed)
      for (e in edge) {
        split(e, ends, SUBSEP)
        if ((ends[1] in units) && (ends[2] in units)) {
          print "check_floors: circle through " ends[1] "/ and " ends[2] "/: " edge[e]
          status = 1
        }
      }
      exit status
    }'
