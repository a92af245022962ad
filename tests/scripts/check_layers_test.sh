#!/usr/bin/env bash
# Runs scripts/check_layers.sh on a small tree of its own and checks that it
# passes a tree that keeps the layers and fails each way of breaking them:
# an include going up, an include cycle between two window folders, and an
# extern window pointer outside app/program.
#
#   tests/scripts/check_layers_test.sh PATH/TO/check_layers.sh
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A fresh tree with the script in it; each case edits it and is undone after.
tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/app/base/state" "$tree/app/windows/views" \
  "$tree/app/windows/graph" "$tree/app/windows/protocol" "$tree/app/program"
cp "$script" "$tree/scripts/check_layers.sh"
cat >"$tree/app/base/state/app_state.h" <<'H'
#pragma once
H
cat >"$tree/app/windows/views/window_views.h" <<'H'
#pragma once
#include "app/base/state/app_state.h"
H
cat >"$tree/app/windows/graph/graph_window.h" <<'H'
#pragma once
#include "app/windows/views/window_views.h"
H
cat >"$tree/app/windows/protocol/series_protocol.h" <<'H'
#pragma once
#include "app/windows/views/window_views.h"
H
cat >"$tree/app/program/program_windows.h" <<'H'
#pragma once
#include "app/windows/graph/graph_window.h"
class TFormMain;
extern TFormMain* FormMain;
H
git -C "$tree" init -q
git -C "$tree" add -A
git -C "$tree" -c user.name=test -c user.email=test@localhost commit -q -m tree

failures=0
# expect_check NAME WANTED_STATUS WANTED_TEXT: runs the check on the tree as
# it stands and compares its outcome.
expect_check() {
  local name="$1" wanted="$2" text="$3" output status=0
  output=$("$tree/scripts/check_layers.sh" 2>&1) || status=$?
  if [[ "$wanted" == pass && $status -ne 0 ]] ||
    [[ "$wanted" == fail && ($status -eq 0 || "$output" != *"$text"*) ]]; then
    echo "FAILED: $name (status $status)"
    echo "$output"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
  git -C "$tree" reset -q --hard
  git -C "$tree" clean -q -fd
}

expect_check "a tree that keeps its layers passes" pass ""

echo '#include "app/windows/views/window_views.h"' >>"$tree/app/base/state/app_state.h"
git -C "$tree" add -A
expect_check "an include from the base up into the windows fails" fail \
  "app/base/state/app_state.h:2: includes app/windows/views/window_views.h against the layers"

echo '#include "app/windows/protocol/series_protocol.h"' >>"$tree/app/windows/graph/graph_window.h"
echo '#include "app/windows/graph/graph_window.h"' >>"$tree/app/windows/protocol/series_protocol.h"
git -C "$tree" add -A
expect_check "two window folders including each other fail" fail "Include cycle between app folders"

printf 'class TFormMain;\nextern TFormMain* FormMain;\n' >>"$tree/app/windows/graph/graph_window.h"
git -C "$tree" add -A
expect_check "an extern window pointer outside the program fails" fail \
  "app/windows/graph/graph_window.h:4: an extern pointer outside app/program: extern TFormMain* FormMain;"

exit $((failures > 0))
