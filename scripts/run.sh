#!/usr/bin/env bash
# Builds everything in Release and starts the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install_deps.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$(nproc)"

program="$build/program/torvane"
if [ -x "$program" ]; then
  exec "$program" "$@"
fi
echo "Everything is built; there is no program to start yet."
