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
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "format: $f differs from .clang-format (clang-format -i $f)"
    status=1
  fi
done
long=$(awk 'length($0) > 120 { print FILENAME ":" FNR ": " length($0) " columns" }' "${files[@]}")
if [ -n "$long" ]; then
  echo "$long"
  status=1
fi
exit $status
