#!/usr/bin/env bash
# Runs scripts/check_layers.sh on a small tree of its own and checks that it
# passes a tree that keeps the layers (with what a header, a source and the
# model's tests may hold, and look-alikes of every fault) and fails each way
# of breaking them, one injection of a fault at a time: an include going up,
# however it is written and in whatever file, an include cycle between two
# window folders, state that lives as long as the program outside
# app/program, however it is declared, initialised or made by a macro, a
# window class or a Qt Widgets header below the windows, a window reached by
# name, a process-wide accessor called below the program, a window's header
# reached by a test of the model, and a README folder table that leaves out a
# folder or names one the tree lacks.
#
#   tests/scripts/check_layers_test.sh PATH/TO/check_layers.sh
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A fresh tree with the script in it; each case edits it and is undone after.
tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/app/base/state" "$tree/app/instruments/run" \
  "$tree/app/windows/views" "$tree/app/windows/graph" "$tree/app/windows/protocol" \
  "$tree/app/windows/run" "$tree/app/program" "$tree/tests/app_model/base" \
  "$tree/tests/support/app"
cp "$script" "$tree/scripts/check_layers.sh"
# The model: a header and a source of the base, with what they may hold.
cat >"$tree/app/base/state/app_state.h" <<'H'
#pragma once
#include <QString>
#include <QtCore/QStringList>
#include <string>
#include <vector>

namespace app {
class TDM;
struct AppState {
    AppState();
    static AppState& Of(TDM& dm);
    static int Count(int first, int last = 0);
    static void Use(std::string&& text);
    int limit_ = 0;
    const char* name_ = nullptr;
};
const std::vector<int>& Defaults();
}  // namespace app
#include "app/base/state/app_state.inl"
H
cat >"$tree/app/base/state/app_state.inl" <<'H'
#pragma once
#include "app/base/state/app_state.h"
H
cat >"$tree/app/base/state/app_state.cpp" <<'C'
#include "app/base/state/app_state.h"

namespace app {
namespace {
constexpr int kLimit = 10;
const char* const kName = "state";
const std::string kTitles[] = {"static", "extern TFormMain* FormMain;"};
int Twice(int x) { return 2 * x; }
template <typename... F>
struct Overload : F... {
    using F::operator()...;
};
template <typename... F>
Overload(F...) -> Overload<F...>;
}  // namespace

AppState::AppState() : limit_{kLimit}, name_(kName) {}

const std::vector<int>& Defaults() {
    static const std::vector<int> values{1, Twice(kLimit)};
    static constexpr int kMost = 3;
    struct Local {
        static int Count(int n) { return n + kMost; }
    };
    int counted = Local::Count(values.front());
    return values;
}
}  // namespace app
C
cat >"$tree/app/instruments/run/measurement_run.h" <<'H'
#pragma once
#include <QObject>
#include <memory>

#include "app/base/state/app_state.h"
namespace app {
class TDM;
class TMeasurementRun {
  public:
    static std::unique_ptr<TMeasurementRun> Make(TDM& dm);
    void Start(const std::string& name = "");
};
}  // namespace app
H
# The windows: the registry, two windows and the run window.
cat >"$tree/app/windows/views/window_views.h" <<'H'
#pragma once
#include "app/base/state/app_state.h"
H
cat >"$tree/app/windows/graph/graph_window.h" <<'H'
#pragma once
#include <QWidget>

#include "app/windows/views/window_views.h"
namespace app {
class TFormMain final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(TFormMain)

  public:
    explicit TFormMain(QWidget* parent = nullptr);
    TFormMain(int first, int second);
};
}  // namespace app
H
cat >"$tree/app/windows/protocol/series_protocol.h" <<'H'
#pragma once
#include "app/windows/views/window_views.h"
H
# What a window's header and source may hold: constants, functions, types,
# members, the words of a shared variable in comments and texts, its own
# controls found by name, and calls and connections by member.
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
Q_DECLARE_METATYPE(app::Step)
H
cat >"$tree/app/windows/run/run_window.cpp" <<'C'
#include "run_window.h"

namespace {
constexpr int kShownAtOnce = 1;  // this file's own
}

int app::Sum(const std::vector<int>& values, int start) {
    for (int value : values) start += value;
    return start;
}

void app::RunLinks::Show() {
    connect(button_, &QPushButton::clicked, this, [this] { Start(); });
    QMetaObject::invokeMethod(this, [this] { Repaint(); }, Qt::QueuedConnection);
    for (auto* edit : findChildren<ui::TDBEdit*>()) edit->show();
    PageControl->findChild<QWidget*>(Q(name_))->setFocus();
    static const char* const kFields[] = {"A", "B"};
    disconnect(focus_);
}
C
cat >"$tree/app/program/program_windows.h" <<'H'
#pragma once
#include "app/windows/graph/graph_window.h"
class TFormMain;
extern TFormMain* FormMain;
H
# The model's tests and their support; one support header is the windows'.
cat >"$tree/tests/app_model/base/app_state_test.cpp" <<'C'
#include <QtGui/QImage>

#include "app/instruments/run/measurement_run.h"
#include "tests/support/app/station.h"
C
cat >"$tree/tests/support/app/station.h" <<'H'
#pragma once
#include "app/base/state/app_state.h"
H
cat >"$tree/tests/support/app/stand_in_views.h" <<'H'
#pragma once
#include "app/windows/views/window_views.h"
H
cat >"$tree/README.md" <<'MD'
# A tree

## Folders

| Folder | Contents |
|---|---|
| `app/base/state` | the state |
| `app/instruments/run` | the run |
| `app/windows` | `views/` the registry; `graph/` and `protocol/` two windows; `run/` the run window |
| `app/program` | the program |
| `scripts/` | `check_layers.sh` |
| `tests/` | `app_model/` the model's tests, `support/` what they share |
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

# expect_fault NAME FILE WANTED_TEXT: appends its standard input to FILE (made
# with its folder when it is new) and expects the check to fail saying
# WANTED_TEXT.
expect_fault() {
  mkdir -p "$(dirname "$tree/$2")"
  cat >>"$tree/$2"
  git -C "$tree" add -A
  expect_check "$1" fail "$3"
}

expect_check "a tree that keeps its layers passes" pass ""

# ---- Includes going up ------------------------------------------------------------------------
expect_fault "an include from the base up into the windows fails" app/base/state/app_state.h \
  "app/base/state/app_state.h:20: includes app/windows/views/window_views.h against the layers" \
  <<<'#include "app/windows/views/window_views.h"'
expect_fault "an include up in angle brackets fails" app/base/state/app_state.h \
  "app/base/state/app_state.h:20: includes app/program/program_windows.h against the layers" \
  <<<'#include <app/program/program_windows.h>'
expect_fault "an include up by a path from its own folder fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:15: includes app/program/program_windows.h against the layers" \
  <<<'#include"../../program/program_windows.h"'
expect_fault "an include made by a macro fails" app/base/state/app_state.h \
  "app/base/state/app_state.h:21: an include the check cannot follow: WINDOWS" <<'H'
#define WINDOWS <app/program/program_windows.h>
#include WINDOWS
H
expect_fault "an include up in an .inl file fails" app/base/state/app_state.inl \
  "app/base/state/app_state.inl:3: includes app/windows/views/window_views.h against the layers" \
  <<<'#include "app/windows/views/window_views.h"'
expect_fault "an include up in an .hpp file fails" app/base/state/state_tools.hpp \
  "app/base/state/state_tools.hpp:1: includes app/windows/graph/graph_window.h against the layers" \
  <<<'#include "app/windows/graph/graph_window.h"'
echo '#include "app/windows/views/window_views.h"' >"$tree/app/base/state/state_parts.def"
expect_fault "an include of a tracked file the check does not read fails" app/base/state/app_state.h \
  "app/base/state/app_state.h:20: includes app/base/state/state_parts.def, which the check does not read" \
  <<<'#include "app/base/state/state_parts.def"'

echo '#include "app/windows/protocol/series_protocol.h"' >>"$tree/app/windows/graph/graph_window.h"
expect_fault "two window folders including each other fail" app/windows/protocol/series_protocol.h \
  "Include cycle between app folders" <<<'#include "app/windows/graph/graph_window.h"'

# ---- Qt Widgets and window classes below the windows -----------------------------------------
expect_fault "a Qt Widgets header named by its module in the model fails" \
  app/instruments/run/measurement_run.h \
  "app/instruments/run/measurement_run.h:14: includes QtWidgets/QWidget, of QtWidgets, below the windows" \
  <<<'#include <QtWidgets/QWidget>'
expect_fault "a Qt Widgets header below another folder in a model source fails" \
  app/base/state/app_state.cpp \
  "app/base/state/app_state.cpp:29: includes qt6/QtWidgets/QPushButton, of QtWidgets, below the windows" \
  <<<'#include <qt6/QtWidgets/QPushButton>'
expect_fault "a Qt Print Support header in the model fails" app/base/state/app_state.h \
  "app/base/state/app_state.h:20: includes QtPrintSupport/QPrinter, of QtPrintSupport, below the windows" \
  <<<'#include <QtPrintSupport/QPrinter>'
expect_fault "a window class declared in a model header fails" app/instruments/run/measurement_run.h \
  "app/instruments/run/measurement_run.h:14: a window class declared below the windows: class TFormMain" \
  <<<'class TFormMain;'
expect_fault "a window class named in a model declaration fails" app/base/state/app_state.h \
  "app/base/state/app_state.h:20: a window class declared below the windows: class TFormMain" \
  <<<'void Show(class TFormMain* form);'
expect_fault "a Qt Widgets class declared in the model fails" app/instruments/run/measurement_run.h \
  "app/instruments/run/measurement_run.h:14: a window class declared below the windows: class QWidget" \
  <<<'class QWidget;'

# ---- The model's tests -----------------------------------------------------------------------
expect_fault "a window header included by a model test fails" tests/app_model/base/app_state_test.cpp \
  "tests/app_model/base/app_state_test.cpp:5: includes app/windows/graph/graph_window.h against the layers" \
  <<<'#include "app/windows/graph/graph_window.h"'
expect_fault "a window header reached by a model test through a support header fails" \
  tests/app_model/base/app_state_test.cpp \
  "tests/app_model/base/app_state_test.cpp:5: includes tests/support/app/stand_in_views.h, which reaches app/windows/views/window_views.h above the model" \
  <<<'#include "tests/support/app/stand_in_views.h"'
expect_fault "a Qt Widgets header named by its module in a model test fails" \
  tests/app_model/base/app_state_test.cpp \
  "tests/app_model/base/app_state_test.cpp:5: includes QtWidgets/QApplication, of QtWidgets, below the windows" \
  <<<'#include <QtWidgets/QApplication>'

# ---- State that lives as long as the program outside app/program -----------------------------
shared="a variable that lives as long as the program outside app/program"
expect_fault "an extern window pointer in a header fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:16: an extern declaration outside app/program: extern TFormMain* FormMain;" \
  <<<$'class TFormMain;\nextern TFormMain* FormMain;'
expect_fault "an extern window pointer in a source fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:20: an extern declaration outside app/program: extern TFormComTest* FormComTest;" \
  <<<'extern TFormComTest* FormComTest;'
expect_fault "an extern pointer to an elaborated class fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:15: an extern declaration outside app/program: extern class TFormComTest* FormComTest;" \
  <<<'extern class TFormComTest* FormComTest;'
expect_fault "an inline window pointer in a header fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:16: $shared: inline TFormComTest* FormComTest = nullptr;" \
  <<<$'class TFormComTest;\ninline TFormComTest* FormComTest = nullptr;'
expect_fault "an inline window pointer initialised in parentheses fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:15: $shared: inline TFormComTest* FormComTest(nullptr);" \
  <<<'inline TFormComTest* FormComTest(nullptr);'
expect_fault "a window pointer initialised by a cast in parentheses fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:15: $shared: TFormComTest* Shown(static_cast<TFormComTest*>(nullptr));" \
  <<<'TFormComTest* Shown(static_cast<TFormComTest*>(nullptr));'
expect_fault "a const pointer to a window that can change fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:15: $shared: inline TFormComTest* const FormComTest = MakeRun();" \
  <<<'inline TFormComTest* const FormComTest = MakeRun();'
expect_fault "a static member holding a window fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:17: $shared: static TFormComTest* Run;" \
  <<<$'class TFormComTest;\nstruct Windows {\n    static TFormComTest* Run;\n};'
expect_fault "a static member initialised in parentheses fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:16: $shared: static inline TFormComTest* Run(nullptr);" \
  <<<$'struct Windows {\n    static inline TFormComTest* Run(nullptr);\n};'
expect_fault "a shared variable over two lines fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:17: $shared: inline std::vector<TFormComTest*> Windows{" \
  <<<$'#include <vector>\nclass TFormComTest;\ninline std::vector<TFormComTest*>  // the run windows\n    Windows{};'
expect_fault "a shared variable in an .hpp header fails" app/windows/graph/graph_tools.hpp \
  "app/windows/graph/graph_tools.hpp:1: $shared: inline TFormComTest* FormComTest = nullptr;" \
  <<<'inline TFormComTest* FormComTest = nullptr;'
expect_fault "an accessor over a static inside it fails" app/base/state/app_state.cpp \
  "app/base/state/app_state.cpp:30: $shared: static AppState state;" <<'C'
app::AppState& State() {
    static AppState state;
    return state;
}
C
expect_fault "an accessor over a static made at first use fails" app/base/state/app_state.cpp \
  "app/base/state/app_state.cpp:30: $shared: static AppState* const state = new AppState();" <<'C'
app::AppState& State() {
    static AppState* const state = new AppState();
    return *state;
}
C
expect_fault "an accessor over a static smart pointer fails" app/base/state/app_state.cpp \
  "app/base/state/app_state.cpp:30: $shared: static const std::unique_ptr<AppState> state = std::make_unique<AppState>();" <<'C'
app::AppState& State() {
    static const std::unique_ptr<AppState> state = std::make_unique<AppState>();
    return *state;
}
C
expect_fault "an accessor over a variable of its source fails" app/base/state/app_state.cpp \
  "app/base/state/app_state.cpp:30: $shared: app::AppState current;" <<'C'
namespace {
app::AppState current;
}
app::AppState& State() { return current; }
C
expect_fault "a window kept in a static inside a function fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:21: $shared: static TFormComTest* form = nullptr;" <<'C'
TFormComTest& Run() {
    static TFormComTest* form = nullptr;
    return *form;
}
C
expect_fault "a window made in parentheses in a static inside a function fails" \
  app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:21: $shared: static TFormComTest form(nullptr);" <<'C'
TFormComTest& Run() {
    static TFormComTest form(nullptr);
    return form;
}
C
expect_fault "a window kept in a variable of its source fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:21: $shared: TFormComTest* shown = nullptr;" <<'C'
namespace {
TFormComTest* shown = nullptr;
}
C
expect_fault "a window kept for a thread fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:20: $shared: thread_local TFormComTest* shown = nullptr;" \
  <<<'thread_local TFormComTest* shown = nullptr;'

# ---- Declarations made by a macro ------------------------------------------------------------
expect_fault "a macro that declares a shared window fails" app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:15: a macro that declares what lives as long as the program outside app/program: #define SHARED_WINDOW" \
  <<<$'#define SHARED_WINDOW(T, name) inline T* name = nullptr;\nSHARED_WINDOW(TFormComTest, FormComTest)'
expect_fault "a macro defined elsewhere called where declarations stand fails" \
  app/windows/graph/graph_window.h \
  "app/windows/graph/graph_window.h:15: a declaration made by a macro outside app/program: WINDOW_SLOT(TFormComTest, FormComTest);" \
  <<<'WINDOW_SLOT(TFormComTest, FormComTest);'
expect_fault "a macro that makes a static inside a function fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:20: a macro that declares what lives as long as the program outside app/program: #define KEEP" \
  <<'C'
#define KEEP static
TFormComTest* Kept() {
    KEEP TFormComTest* form = nullptr;
    return form;
}
C
expect_fault "Q_GLOBAL_STATIC fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:20: a declaration made by a macro outside app/program: Q_GLOBAL_STATIC(TFormComTest, form)" \
  <<<$'Q_GLOBAL_STATIC(TFormComTest, form)\nint Count() { return 1; }'
expect_fault "Q_GLOBAL_STATIC_WITH_ARGS fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:20: a declaration made by a macro outside app/program: Q_GLOBAL_STATIC_WITH_ARGS(TFormComTest, form, (nullptr))" \
  <<<'Q_GLOBAL_STATIC_WITH_ARGS(TFormComTest, form, (nullptr))'

# ---- Windows reached by name -----------------------------------------------------------------
by_name="a window reached by name outside app/program"
expect_fault "findChild on the application fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:21: $by_name: findChild on qApp" <<'C'
void Refresh() {
    if (QWidget* form = qApp->findChild<QWidget*>("FormMain")) form->update();
}
C
expect_fault "findChild for a window's class fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:21: $by_name: findChild of the window TFormMain" <<'C'
void Refresh(QWidget* top) {
    top->findChild<app::TFormMain*>()->update();
}
C
expect_fault "findChild on another window fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:21: $by_name: findChild on Views().FormMain" <<'C'
void Refresh() {
    Views().FormMain->findChild<QWidget*>("DBGrid1")->update();
}
C
expect_fault "the application's list of windows fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:21: $by_name: topLevelWidgets" <<'C'
void Refresh() {
    for (QWidget* window : QApplication::topLevelWidgets()) window->update();
}
C
expect_fault "invokeMethod by a method's name fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:21: $by_name: invokeMethod by a name" <<'C'
void Refresh(QObject* window) {
    QMetaObject::invokeMethod(window, "Refresh", Qt::QueuedConnection);
}
C
expect_fault "a connect through SIGNAL and SLOT fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:21: $by_name: SIGNAL()" <<'C'
void Wire(QObject* button, QObject* window) {
    QObject::connect(button, SIGNAL(clicked()), window, SLOT(close()));
}
C
expect_fault "a connect by the signal's text fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:21: $by_name: connect by a name" <<'C'
void Wire(QObject* button, QObject* window) {
    QObject::connect(button, "2clicked()", window,
                     "1close()");
}
C

# ---- Process-wide accessors --------------------------------------------------------------------
accessor="a process-wide accessor reached outside app/program"
cat >>"$tree/app/windows/run/run_window.cpp" <<'C'
// Not State() in a comment, nor "Views()" in a text; members and other scopes
// of the same names, and the accessor's own declaration, pass.
int Look(Table& table, Run* run) { return table.State() + run->RunState() + Other::Views(); }
// Nor UiText(3) in a comment: the text read from a state handed over, and a
// member or another scope of that name with one argument, pass.
std::string Caption(const AppState& state, Texts& texts) {
    return UiText(state, 3) + texts.UiText(4) + Other::UiText(5) + app::UiText(state, (6, 7));
}
C
cat >>"$tree/app/base/state/app_state.h" <<'H'
namespace app {
AppState& State();
const std::string& UiText(int n);
}
H
cat >>"$tree/app/base/state/app_state.cpp" <<'C'
namespace app {
const std::string& UiText(int n) { return UiText(State(), n); }
}
C
git -C "$tree" add -A
expect_check "look-alikes of a process-wide accessor pass" pass ""
expect_fault "the station's state reached by a window fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:20: $accessor: State()" <<'C'
void Stop() { app::State().RunStopped = -1; }
C
expect_fault "the services in force reached by the model fail" app/instruments/run/measurement_run.h \
  "app/instruments/run/measurement_run.h:14: $accessor: AppClock()" <<'H'
inline double Now() { return AppClock().Now(); }
H
expect_fault "the interface text by its number alone in the model fails" \
  app/instruments/run/measurement_run.h \
  "app/instruments/run/measurement_run.h:14: $accessor: UiText(n)" <<'H'
inline std::string Title() { return UiText(text::kTitle); }
H
expect_fault "the interface text by its number alone over several lines fails" \
  app/windows/run/run_window.cpp "app/windows/run/run_window.cpp:21: $accessor: UiText(n)" <<'C'
std::string Title() {
    return app::UiText(
        Entry(kTitle, 1));
}
C
expect_fault "the window registry reached over several lines fails" app/windows/run/run_window.cpp \
  "app/windows/run/run_window.cpp:21: $accessor: Views()" <<'C'
void Show() {
    Views
        ( ).FormMain->Show();
}
C

# ---- The README's folder table ---------------------------------------------------------------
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
