#!/usr/bin/env bash
# Fails on an #include that goes against the layers of the tree. A folder may
# include its own layer and the layers below it, never one above or beside it:
#
#   platform/rtl                                   the runtime
#   platform/dataset, platform/inifile             over the runtime
#   engine/core                                    values, definitions, SQL expressions
#   engine/storage/pages                           pages and B-trees
#   engine/storage/tables                          table data, indexes, the scan planner
#   engine/storage/disk | engine/storage/memory    the engines, side by side
#   engine/frontend/local                          the local cursor and session
#   engine/frontend/components                     the dataset components
#   engine/frontend/operators                      the query operators
#   engine/frontend/sql                            the statements and the query component
#   engine/frontend                                the engine's start-up
#   engine/frontend_qt,                            the Qt layers, side by side: the
#   platform/{widgets,serial,chart,report,excel}   engine's windows and the platform's
#   app/base, app/data                             the app's base (no windows)
#   app/testplans                                  plans, curve evaluation, judgement
#   app/instruments                                drivers, readings, the run
#   app/evaluation                                 statistics, the protocol's texts
#   app/windows                                    every window and their registry
#   app/program, tools/*                           the program and its tools
#
# The app's layers below the windows reach no Qt layer but the serial port.
# Inside the app no folder includes another one that includes it back (no
# include cycles between folders), and no window is reached through an
# `extern` pointer outside app/program, which makes and owns the windows.
# scripts/layer_exceptions.txt lists includes still waiting to be moved to
# their layer ("file:included path" per line); it is meant to empty.
#
# The application folders and the Qt layers reach the engine only through its
# front end. The engine's tests of core and storage include no layer above the
# one they test, so that each test program links its own layer only.
#
#   scripts/check_layers.sh        checks the whole tree
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

platform_base="platform/rtl/ platform/dataset/ platform/inifile/"
qt_platform="platform/widgets/ platform/serial/ platform/chart/ platform/report/ platform/excel/"
core="$platform_base engine/core/"
pages="$core engine/storage/pages/"
tables="$pages engine/storage/tables/"
storage="$tables engine/storage/disk/ engine/storage/memory/"
local_layer="$storage engine/frontend/local/"
components="$local_layer engine/frontend/components/"
operators="$components engine/frontend/operators/"
sql="$operators engine/frontend/sql/"
front_end="engine/frontend/ engine/frontend_qt/"
app_base="$platform_base platform/serial/ engine/frontend/ app/base/ app/data/"
app_testplans="$app_base app/testplans/"
app_instruments="$app_testplans app/instruments/"
app_evaluation="$app_instruments app/evaluation/"

# Sets `allowed` to the include prefixes a file of the tree may use.
set_allowed() {
  case "$1" in
    platform/rtl/*) allowed="platform/rtl/" ;;
    platform/dataset/*) allowed="platform/rtl/ platform/dataset/" ;;
    platform/inifile/*) allowed="platform/rtl/ platform/inifile/" ;;
    platform/*) allowed="$platform_base $qt_platform $front_end" ;;
    engine/core/*) allowed="$core" ;;
    engine/storage/pages/*) allowed="$pages" ;;
    engine/storage/tables/*) allowed="$tables" ;;
    engine/storage/disk/*) allowed="$tables engine/storage/disk/" ;;
    engine/storage/memory/*) allowed="$tables engine/storage/memory/" ;;
    engine/storage/*) allowed="$storage" ;;
    engine/frontend/local/*) allowed="$local_layer" ;;
    engine/frontend/components/*) allowed="$components" ;;
    engine/frontend/operators/*) allowed="$operators" ;;
    engine/frontend/sql/*) allowed="$sql" ;;
    engine/frontend/*) allowed="$sql engine/frontend/" ;;
    engine/frontend_qt/*) allowed="$platform_base $qt_platform engine/" ;;
    app/base/schema/*) allowed="$platform_base engine/frontend/ app/base/schema/" ;;
    app/base/* | app/data/*) allowed="$app_base" ;;
    app/testplans/*) allowed="$app_testplans" ;;
    app/instruments/*) allowed="$app_instruments" ;;
    app/evaluation/*) allowed="$app_evaluation" ;;
    app/windows/*) allowed="$app_evaluation $qt_platform $front_end app/windows/" ;;
    app/*) allowed="$platform_base $qt_platform $front_end app/" ;;
    tools/*) allowed="$platform_base $qt_platform tools/" ;;
    tests/engine/core/*) allowed="$core tests/" ;;
    tests/engine/storage/*) allowed="$storage tests/" ;;
    *) allowed="" ;;
  esac
}

exceptions_file="$root/scripts/layer_exceptions.txt"
declare -A exceptions=()
if [[ -f "$exceptions_file" ]]; then
  while IFS= read -r entry; do
    [[ -z "$entry" || "$entry" == \#* ]] || exceptions["$entry"]=1
  done <"$exceptions_file"
fi

status=0
current=""
allowed=""
# One pass over every include of the checked folders: "file:line:target".
while IFS=: read -r file line target; do
  if [[ "$file" != "$current" ]]; then
    current="$file"
    set_allowed "$file"
  fi
  # Only the tree's own folders are checked; system and library headers pass.
  case "$target" in
    platform/* | engine/* | app/* | tools/* | tests/* | bench/*) ;;
    *) continue ;;
  esac
  ok=0
  for prefix in $allowed; do
    if [[ "$target" == "$prefix"* ]]; then
      ok=1
      break
    fi
  done
  if [[ $ok -eq 0 && -z "${exceptions["$file:$target"]:-}" ]]; then
    echo "$file:$line: includes $target against the layers" >&2
    status=1
  fi
done < <(git ls-files -z -- 'platform/*' 'engine/*' 'app/*' 'tools/*' 'tests/engine/core/*' \
  'tests/engine/storage/*' | grep -z -E '\.(h|cpp|c)$' |
  xargs -0 grep -n -H -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+"' |
  sed -E 's/^([^:]+):([0-9]+):.*"([^"]+)"$/\1:\2:\3/')

# Include cycles between the app's folders: every include from one folder into
# another is an edge, and tsort names a loop if there is one.
app_edges=$(git ls-files -z -- 'app/*' | grep -z -E '\.(h|cpp)$' |
  xargs -0 grep -H -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"app/[^"]+"' |
  sed -E 's/^([^:]+):.*"([^"]+)"$/\1:\2/' |
  while IFS= read -r include; do
    [[ -n "${exceptions["$include"]:-}" ]] || echo "$include"
  done | sed -E 's|^(.*)/[^/]+:(app/.*)/[^/]+$|\1 \2|' | awk '$1 != $2' | sort -u || true)
if [[ -n "$app_edges" ]]; then
  if ! loop=$(tsort <<<"$app_edges" 2>&1 >/dev/null) || [[ -n "$loop" ]]; then
    echo "Include cycle between app folders:" >&2
    sed -n 's/^tsort: //p' <<<"$loop" | grep -v 'input contains a loop' >&2
    status=1
  fi
fi

# Windows reach each other through the registry; only the program, which makes
# them, holds them in variables of its own.
while IFS=: read -r file line text; do
  [[ -z "${exceptions["$file:$text"]:-}" ]] || continue
  echo "$file:$line: an extern pointer outside app/program: $text" >&2
  status=1
done < <(git ls-files -z -- 'app/*' | grep -z -E '\.h$' | grep -z -v '^app/program/' |
  xargs -0 grep -n -H -E '^[[:space:]]*extern[[:space:]]+[A-Za-z_:]+[[:space:]]*\*' || true)

if [[ $status -ne 0 ]]; then
  echo "Includes against the layers: see scripts/check_layers.sh." >&2
fi
exit $status
