#!/usr/bin/env bash
# Builds everything with clang (compile check) and with AddressSanitizer and
# UndefinedBehaviorSanitizer (g++), and runs every test. Exits non-zero on any
# build, format or test failure.
#
#   scripts/test.sh                  every test (what CI runs)
#   scripts/test.sh 'BTree*.*'       only the GoogleTest cases matching a filter
#   scripts/test.sh -R engine_storage_tests
#                                    any arguments starting with "-" go to ctest
#
# A filter or ctest arguments that select no test fail the command, as a
# failing test does.
#
# TORVANE_LONG_TESTS=N runs the randomized tests N times longer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install_deps.sh"

"$root/scripts/check_format.sh"
# Every #include goes down the layers (see the script for them).
"$root/scripts/check_layers.sh"
# Every raise of a listed error code names it.
"$root/scripts/check_error_codes.sh"

# TORVANE_JOBS limits compile and test jobs on a shared machine.
jobs="${TORVANE_JOBS:-$(nproc)}"

# The program, its libraries and the benchmarks must build with clang as well:
# some faults (a missing standard header, a construct g++ lets pass) show only
# there. They are built unoptimised and without sanitizers or debug
# information, through the same ccache; the tests are left out (the sanitizer
# build has them), the benchmarks are built here so that they cannot rot
# without costing the sanitizer build, which never runs them. The Qt libraries
# precompile their common Qt headers here (clang loads them lazily; g++ gains
# nothing from them), and the g++ build still parses each file's own includes,
# so a missing one fails there. A filtered run skips it, as does
# TORVANE_SKIP_CLANG=1.
if [[ $# -eq 0 && "${TORVANE_SKIP_CLANG:-0}" != 1 ]]; then
  clang_build="$root/build/clang-check"
  CC=clang CXX=clang++ cmake -S "$root" -B "$clang_build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DTORVANE_BUILD_TESTS=OFF -DTORVANE_BUILD_BENCH=ON -DTORVANE_PRECOMPILE_HEADERS=ON
  cmake --build "$clang_build" --parallel "$jobs"
fi

# The sanitizer build carries line tables only (-g1): that is all the
# sanitizers' stack traces need (function, file and line), and it compiles
# and links faster than full debug information. For a debugger's view of
# variables, configure a build folder of your own with the default -g.
build="$root/build/asan"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=ON -DTORVANE_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
cmake --build "$build" --parallel "$jobs"

# The leak check at exit walks each thread's dynamic TLS as the
# sanitizer recorded it through __tls_get_addr; with the Qt plugins loaded
# that record can hold a bogus range and the check itself crashes ("Tracer
# caught signal 11") after every test passed. Leaks are still found.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
cd "$build"
if [[ $# -gt 0 && "$1" != -* ]]; then
  # A GoogleTest filter: run it in every test program and fail if none matched.
  status=0
  ran=0
  for program in tests/*_tests; do
    [[ -x "$program" ]] || continue
    if [[ -n "$("$program" --gtest_list_tests --gtest_filter="$1" | grep '^ ')" ]]; then
      ran=1
      "$program" --gtest_filter="$1" "${@:2}" || status=$?
    fi
  done
  if [[ $ran -eq 0 ]]; then
    echo "No test matches '$1'." >&2
    exit 1
  fi
  exit $status
fi
# LeakSanitizer's own tracer now and then dies with a signal at the exit of a
# program whose tests all passed (Qt's dialog threads may still be winding
# down). Only when every failed program ended that way is it run again, up
# to three times: on a loaded two-core machine the same program has met it
# twice in a row.
only_tracer_failures() {
  local log=Testing/Temporary/LastTest.log failed=Testing/Temporary/LastTestsFailed.log
  [[ -s "$failed" ]] || return 1
  while IFS=: read -r _ name; do
    local output
    output=$(awk -v name="$name" '
      $0 ~ "^[0-9]+/[0-9]+ Testing: " name "$" { on = 1 }
      on && /^<end of output>/ { exit }
      on { print }' "$log")
    grep -q '^\[  PASSED  \]' <<<"$output" || return 1
    grep -q 'Tracer caught signal' <<<"$output" || return 1
    grep -q '^\[  FAILED  \]' <<<"$output" && return 1
  done <"$failed"
  return 0
}
# A list of failures left by an earlier run must not stand for this one (a
# run that selects no test writes none).
rm -f Testing/Temporary/LastTestsFailed.log
if ! ctest --output-on-failure --no-tests=error --parallel "$jobs" --timeout 1200 "$@"; then
  for attempt in 1 2 3; do
    only_tracer_failures || exit 1
    echo "LeakSanitizer's tracer died at the exit of a passing program; running it again ($attempt of 3)." >&2
    ctest --output-on-failure --rerun-failed --timeout 1200 && exit 0
  done
  exit 1
fi
