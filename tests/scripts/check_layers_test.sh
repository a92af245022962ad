#!/usr/bin/env bash
# Runs scripts/check_layers.sh on a small tree of its own and checks that it
# passes a tree that keeps the layers (with the declarations a header may
# hold) and fails each way of breaking them: an include going up, however it
# is written, an include cycle between two window folders, a variable shared
# outside app/program, however it is declared, and a README folder table that
# leaves out a folder or names one the tree lacks.
#
#   tests/scripts/check_layers_test.sh PATH/TO/check_layers.sh
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A fresh tree with the script in it; each case edits it and is undone after.
tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/app/base/state" "$tree/app/windows/views" \
  "$tree/app/windows/graph" "$tree/app/windows/protocol" "$tree/app/windows/run" \
  "$tree/app/program"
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
# What a window's header and source may hold: constants, functions, types,
# members, and the words of a shared variable in comments and texts.
cat >"$tree/app/windows/run/run_window.h" <<'H'
#pragma once
#include <string>
#include <vector>

#include "app/windows/views/window_views.h"
// Reached through the registry, never as extern TFormComTest* FormComTest;
/* nor as inline TFormComTest* FormComTest = nullptr; */
class TFormComTest;
namespace app {
inline constexpr int kSteps = 1'000;
inline constexpr char kOpening = '{';
static const char* const kNames[] = {"extern", "inline TFormComTest* X = nullptr;", "}"};
enum class RunState : int { Idle, Running };
struct Step {
    int Number = 0;
};
inline int Twice(int x) { return 2 * x; }
int Sum(const std::vector<int>& values = {}, int start = 0);
template <typename T>
T* FindWindow(const std::string& name);
class RunLinks {
  public:
    static RunLinks& Instance();
    static constexpr int kMost = 2;
    static inline const std::string kTitle = "Lauf";
    TFormComTest* Window = nullptr;
    bool operator==(const RunLinks&) const = default;

  private:
    void Show() { static_cast<void>(Window); }
};
}  // namespace app
H
cat >"$tree/app/windows/run/run_window.cpp" <<'C'
#include "run_window.h"

namespace {
TFormComTest* shown = nullptr;  // this file's own
}

int app::Sum(const std::vector<int>& values, int start) {
    for (int value : values) start += value;
    return start;
}
C
cat >"$tree/app/program/program_windows.h" <<'H'
#pragma once
#include "app/windows/graph/graph_window.h"
class TFormMain;
extern TFormMain* FormMain;
H
cat >"$tree/README.md" <<'MD'
# A tree

## Folders

| Folder | Contents |
|---|---|
| `app/base/state` | the state |
| `app/windows` | `views/` the registry; `graph/` and `protocol/` two windows; `run/` the run window |
| `app/program` | the program |
| `scripts/` | `check_layers.sh` |
MD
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

# expect_fault NAME FILE WANTED_TEXT: appends its standard input to FILE and
# expects the check to fail saying WANTED_TEXT.
expect_fault() {
  cat >>"$tree/$2"
  git -C "$tree" add -A
  expect_check "$1" fail "$3"
}

expect_check "a tree that keeps its layers passes" pass ""

expect_fault "an include from the base up into the windows fails" app/base/state/app_state.h \
  "app/base/state/app_state.h:2: includes app/windows/views/window_views.h against the layers" \
  <<<'#include "app/windows/views/window_views.h"'
expect_fault "an include up in angle brackets fails" app/base/state/app_state.h \
  "app/base/state/app_state.h:2: includes app/program/program_windows.h against the layers" \
  <<<'#include <app/program/program_windows.h>'
expect_fault "an include up by a path from its own folder fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:3: includes app/program/program_windows.h against the layers" \
  <<<'#include"../../program/program_windows.h"'
expect_fault "an include made by a macro fails" app/base/state/app_state.h \
  "app/base/state/app_state.h:3: an include the check cannot follow: WINDOWS" <<'H'
#define WINDOWS <app/program/program_windows.h>
#include WINDOWS
H

echo '#include "app/windows/protocol/series_protocol.h"' >>"$tree/app/windows/graph/graph_window.h"
expect_fault "two window folders including each other fail" app/windows/protocol/series_protocol.h \
  "Include cycle between app folders" <<<'#include "app/windows/graph/graph_window.h"'

expect_fault "an extern window pointer in a header fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:4: an extern declaration outside app/program: extern TFormMain* FormMain;" \
  <<<$'class TFormMain;\nextern TFormMain* FormMain;'
expect_fault "an extern window pointer in a source fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:11: an extern declaration outside app/program: extern TFormComTest* FormComTest;" \
  <<<'extern TFormComTest* FormComTest;'
expect_fault "an extern pointer to an elaborated class fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:3: an extern declaration outside app/program: extern class TFormComTest* FormComTest;" \
  <<<'extern class TFormComTest* FormComTest;'
expect_fault "an inline window pointer in a header fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:4: a variable a header shares outside app/program: inline TFormComTest* FormComTest = nullptr;" \
  <<<$'class TFormComTest;\ninline TFormComTest* FormComTest = nullptr;'
expect_fault "a static member holding a window fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:5: a variable a header shares outside app/program: static TFormComTest* Run;" \
  <<<$'class TFormComTest;\nstruct Windows {\n    static TFormComTest* Run;\n};'
expect_fault "a shared variable over two lines fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:5: a variable a header shares outside app/program: inline std::vector<TFormComTest*> Windows{" \
  <<<$'#include <vector>\nclass TFormComTest;\ninline std::vector<TFormComTest*>  // the run windows\n    Windows{};'

mkdir -p "$tree/app/base/samples"
echo '#pragma once' >"$tree/app/base/samples/sample_records.h"
expect_fault "a folder the README's table leaves out fails" README.md \
  "README.md: the folder table does not name app/base/samples" </dev/null
expect_fault "a folder the README's table names but the tree lacks fails" README.md \
  "README.md: the folder table names app/program/graph, which is no folder of the tree" \
  <<'MD'
| `app/program` | `graph/` the measurement road |
MD

exit $((failures > 0))
