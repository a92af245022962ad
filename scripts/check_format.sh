#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format makes of it.
# With --fix, formats them in place instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
mapfile -t files < <(git ls-files -- '*.h' '*.cpp' 2>/dev/null || true)
if [[ ${#files[@]} -eq 0 ]]; then
  mapfile -t files < <(find platform engine tests bench -name '*.h' -o -name '*.cpp')
fi
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}" 2> /tmp/torvane-format.$$; then
  grep -E '^[^ :]+:[0-9]+:[0-9]+: (error|warning)' /tmp/torvane-format.$$ |
    cut -d: -f1,2 | sort -u | head -50 >&2
  rm -f /tmp/torvane-format.$$
  echo "Some files are not formatted: run scripts/check_format.sh --fix" >&2
  exit 1
fi
rm -f /tmp/torvane-format.$$
