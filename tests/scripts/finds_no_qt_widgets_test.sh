#!/usr/bin/env bash
# Compiles a line with the include path of a target below the windows and
# checks that Qt Core's headers are found there and no Qt Widgets header is
# (nor those of Qt Print Support and Qt Charts, which build on it): a window,
# a widget or a dialog included below the windows does not compile.
#
#   tests/scripts/finds_no_qt_widgets_test.sh COMPILER INCLUDE_FOLDER...
set -euo pipefail
compiler="$1"
shift
flags=(-std=c++20 -fPIC -fsyntax-only -x c++ -)
for folder in "$@"; do flags+=("-I$folder"); done

failures=0
# compiles HEADER: whether a file that includes <HEADER> compiles; the
# compiler's complaint is kept in $complaint.
compiles() {
  complaint=$("$compiler" "${flags[@]}" <<<"#include <$1>" 2>&1)
}
if ! compiles QObject; then
  echo "FAILED: <QObject> does not compile with this include path"
  echo "$complaint"
  failures=$((failures + 1))
fi
for header in QWidget QApplication QDialog QPrinter QChartView; do
  if compiles "$header"; then
    echo "FAILED: <$header> compiles with this include path"
    failures=$((failures + 1))
  elif [[ "$complaint" != *"$header"* || ("$complaint" != *"No such file"* && "$complaint" != *"not found"*) ]]; then
    echo "FAILED: <$header> fails for another reason than a missing header"
    echo "$complaint"
    failures=$((failures + 1))
  else
    echo "ok: <$header> is not found"
  fi
done
exit $((failures > 0))
