#!/usr/bin/env bash
# Builds the program and its program folder in Release and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install_deps.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
# The program's target only: it brings the libraries it links and the
# program folder's data files, and none of the tests, tools or benchmarks
# (`cmake --build build/release` builds those too).
cmake --build "$build" --parallel "$(nproc)" --target torvane

exec "$build/program/torvane" "$@"
