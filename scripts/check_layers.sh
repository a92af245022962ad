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
#   app/*, tools/*                                 the program and its tools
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
    app/*) allowed="$platform_base $qt_platform $front_end app/" ;;
    tools/*) allowed="$platform_base $qt_platform tools/" ;;
    tests/engine/core/*) allowed="$core tests/" ;;
    tests/engine/storage/*) allowed="$storage tests/" ;;
    *) allowed="" ;;
  esac
}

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
  if [[ $ok -eq 0 ]]; then
    echo "$file:$line: includes $target against the layers" >&2
    status=1
  fi
done < <(git ls-files -z -- 'platform/*' 'engine/*' 'app/*' 'tools/*' 'tests/engine/core/*' \
  'tests/engine/storage/*' | grep -z -E '\.(h|cpp|c)$' |
  xargs -0 grep -n -H -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+"' |
  sed -E 's/^([^:]+):([0-9]+):.*"([^"]+)"$/\1:\2:\3/')

if [[ $status -ne 0 ]]; then
  echo "Includes against the layers: see scripts/check_layers.sh." >&2
fi
exit $status
