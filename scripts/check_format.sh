#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from .clang-format or has a line over 120 columns.
# Run from anywhere; lists every file that needs `clang-format -i`.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
# the files git tracks; in a copy without git, every such file outside the build folders
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.inc')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.inc' \) -print | sed 's|^\./||' | sort)
fi
# clang-format runs on one processor per file, so the files are checked in batches on every processor at once.
# A batch prints one line per file that differs and exits non-zero (xargs then does too); the lines are sorted
# so that the report lists the files in the same order however the batches finished.
check_batch='
failed=0
for f in "$@"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "format: $f differs from .clang-format (clang-format -i $f)"
    failed=1
  fi
done
exit $failed'
if ! differing=$(printf '%s\0' "${files[@]}" | xargs -0 -r -n 8 -P "$(nproc)" sh -c "$check_batch" check_format); then
  status=1
fi
if [ -n "$differing" ]; then
  printf '%s\n' "$differing" | LC_ALL=C sort
fi
long=$(awk 'length($0) > 120 { print FILENAME ":" FNR ": " length($0) " columns" }' "${files[@]}")
if [ -n "$long" ]; then
  echo "$long"
  status=1
fi
exit $status
