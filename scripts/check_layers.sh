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
#   app/evaluation                                 statistics, the protocol's texts
#   app/instruments                                drivers, readings, the run
#   app/windows                                    every window and their registry
#   app/program, tools/*                           the program and its tools
#
# Every C and C++ file of these folders is read, whatever its extension
# (.h, .hpp, .inl, .cpp, ...); an include of a tracked file of another kind,
# which the check would not read, fails.
#
# The app's layers below the windows (the model) reach no Qt layer but the
# serial port, include no Qt module but Qt Core and Qt Serial Port, however
# the header is named (<QtWidgets/QWidget>), and declare no window class
# (class TFormMain;), nor a Qt Widgets class. Their test program
# (tests/app_model) includes nothing above them, not even through a header of
# tests/support. A bare <QWidget> the build refuses itself: no model target
# has the Qt Widgets headers on its include path, and CMake refuses to
# configure one that links Qt Widgets.
#
# Inside the app no folder includes another one that includes it back (no
# include cycles between folders). Below app/program, which makes and owns the
# windows and the state they share, nothing lives as long as the program and
# can change: no `extern` declaration, no variable at namespace scope (in a
# header or a source, named or unnamed namespace), no `static` or `inline`
# member, no `static` or `thread_local` inside a function, however it is
# initialised (= x, {x}, (x)); constants pass (a const pointer to an object
# that can change is no constant). No macro declares such a variable
# (a #define holding static, extern, inline or thread_local, Q_GLOBAL_STATIC,
# or an unknown macro called where declarations stand), and no window is
# reached by name: findChild on the application, on something a call gave or
# for a window's class, the application's lists of windows, invokeMethod and
# connect by a method's name (SIGNAL() and SLOT()).
# Nor does code below app/program call a process-wide accessor (State(),
# RunState(), Views(), the services in force, the installed drivers, and
# UiText(n), the interface text by its number alone, which reads State())
# outside the files that declare and define it: what it needs is handed to
# it.
# The files are read as the compiler reads them (comments, texts and other
# preprocessor lines aside, a declaration over several lines taken whole).
# An include counts as the file the compiler takes, whether it is written in
# quotes or brackets or by a path from the including file's folder.
# scripts/layer_exceptions.txt lists includes and variables still waiting to
# be moved to their layer or to their owner; it is meant to empty.
#
# The application folders and the Qt layers reach the engine only through its
# front end. The engine's tests of core and storage include no layer above the
# one they test, so that each test program links its own layer only.
#
# The README's folder table, which shows these layers, must match the tree's
# folders.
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
app_evaluation="$app_testplans app/evaluation/"
app_instruments="$app_evaluation app/instruments/"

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
    app/windows/*) allowed="$app_instruments $qt_platform $front_end app/windows/" ;;
    app/*) allowed="$platform_base $qt_platform $front_end app/" ;;
    tools/*) allowed="$platform_base $qt_platform tools/" ;;
    tests/engine/core/*) allowed="$core tests/" ;;
    tests/engine/storage/*) allowed="$storage tests/" ;;
    tests/app_model/*) allowed="$app_instruments app/data/ engine/ tests/app_model/ tests/support/" ;;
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

tracked=$(git ls-files)
# The files a C or C++ compiler reads, by their extension; the ones it compiles
# on their own (the others are headers).
code_files='\.(h|hh|hpp|hxx|h\+\+|inl|ipp|tpp|txx|inc|c|cc|cpp|cxx|c\+\+|cppm|ixx)$'
declare -A tracked_files=()
while IFS= read -r path; do tracked_files["$path"]=1; done <<<"$tracked"

# Every include of the given folders as "file:line:target", the target being
# the tree's file the compiler takes: a quoted name is looked for beside the
# including file first, then, like a bracketed one, from the tree's root (its
# own include folder; the others hold system and generated files). An include
# whose name cannot be read (one made by a macro) is given as "?" and its text.
includes_of() {
  git ls-files -z -- "$@" | grep -z -E "$code_files" | {
    xargs -0 -r grep -n -H -E '^[[:space:]]*#[[:space:]]*include(_next)?([^A-Za-z0-9_]|$)' || true
  } | awk '
      FNR == NR { tracked[$0] = 1; next }
      function normal(path,   n, part, i, k, out) {
        n = split(path, part, "/"); k = 0
        for (i = 1; i <= n; i++) {
          if (part[i] == "" || part[i] == ".") continue
          if (part[i] == "..") { if (k == 0) return ""; k--; continue }
          kept[++k] = part[i]
        }
        out = ""
        for (i = 1; i <= k; i++) out = out (i > 1 ? "/" : "") kept[i]
        return out
      }
      {
        colon = index($0, ":"); file = substr($0, 1, colon - 1); rest = substr($0, colon + 1)
        colon = index(rest, ":"); line = substr(rest, 1, colon - 1); text = substr(rest, colon + 1)
        sub(/^[ \t]*#[ \t]*include(_next)?[ \t]*/, "", text)
        opener = substr(text, 1, 1); closer = opener == "<" ? ">" : "\""
        end = index(substr(text, 2), closer)
        if ((opener != "\"" && opener != "<") || end < 2) { print file ":" line ":?" text; next }
        name = substr(text, 2, end - 1); target = ""
        if (opener == "\"" && file ~ /\//) {
          folder = file; sub(/\/[^\/]*$/, "", folder)
          beside = normal(folder "/" name)
          if (beside in tracked) target = beside
        }
        if (target == "") { target = normal(name); if (target == "") target = name }
        print file ":" line ":" target
      }' <(printf '%s\n' "$tracked") -
}

# The model: the app's layers below the windows, and their test program.
model_folders='^(app/(base|data|testplans|evaluation|instruments)|tests/app_model)/'
# The Qt modules the model may include by their folder (<QtCore/QString>):
# its libraries link Qt Core and Qt Serial Port, its test program Qt Gui too.
model_qt_modules='^(QtCore|QtSerialPort)$'
model_test_qt_modules='^(QtCore|QtSerialPort|QtGui)$'

status=0
current=""
allowed=""
# One pass over every include of the tree; the checked folders' includes go
# through the layers.
all_includes=$(includes_of)
checked_includes=$(grep -E '^(platform|engine|app|tools|tests/engine/core|tests/engine/storage|tests/app_model)/' \
  <<<"$all_includes" || true)
while IFS=: read -r file line target; do
  [[ -n "$file" ]] || continue
  if [[ "$target" == \?* ]]; then
    echo "$file:$line: an include the check cannot follow: ${target#\?}" >&2
    status=1
    continue
  fi
  if [[ "$file" != "$current" ]]; then
    current="$file"
    set_allowed "$file"
  fi
  # A Qt header named by its module's folder (<QtWidgets/QWidget>, also
  # below another folder) is found whatever the target's include path holds.
  if [[ "$file" =~ $model_folders && "/$target" =~ /(Qt[A-Z][A-Za-z0-9]*)/ ]]; then
    module="${BASH_REMATCH[1]}"
    modules="$model_qt_modules"
    [[ "$file" != tests/* ]] || modules="$model_test_qt_modules"
    if [[ ! "$module" =~ $modules ]]; then
      echo "$file:$line: includes $target, of $module, below the windows" >&2
      status=1
      continue
    fi
  fi
  # A tracked file that is no C or C++ file would not be read here.
  if [[ -n "${tracked_files["$target"]:-}" && ! "$target" =~ $code_files ]]; then
    echo "$file:$line: includes $target, which the check does not read" >&2
    status=1
    continue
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
done <<<"$checked_includes"

# Include cycles between the app's folders: every include from one folder into
# another is an edge, and tsort names a loop if there is one.
app_edges=$(grep -E '^app/[^:]*:[0-9]+:app/' <<<"$checked_includes" |
  sed -E 's/^([^:]+):[0-9]+:/\1:/' |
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

# The model's test program links no window: no test of it reaches a window's
# header through the headers it includes (those of tests/support too).
while IFS=: read -r file line target window; do
  echo "$file:$line: includes $target, which reaches $window above the model" >&2
  status=1
done < <(awk -F: '
  $3 !~ /^\?/ { n++; from[n] = $1; line[n] = $2; to[n] = $3 }
  END {
    for (i = 1; i <= n; i++) if (to[i] ~ /^app\/(windows|program)\//) reaches[to[i]] = to[i]
    for (changed = 1; changed; ) {
      changed = 0
      for (i = 1; i <= n; i++)
        if ((to[i] in reaches) && !(from[i] in reaches)) { reaches[from[i]] = reaches[to[i]]; changed = 1 }
    }
    for (i = 1; i <= n; i++)
      if (from[i] ~ /^tests\/app_model\// && (to[i] in reaches) && to[i] !~ /^app\//)
        print from[i] ":" line[i] ":" to[i] ":" reaches[to[i]]
  }' <<<"$all_includes")

# The classes of the windows (those the windows' and the program's headers
# define), and those of Qt Widgets, which the model does not declare.
window_classes=$(git ls-files -z -- 'app/windows/*' 'app/program/*' | grep -z -E "$code_files" |
  xargs -0 -r grep -h -o -E '^[[:space:]]*(class|struct)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*([[:space:]]+final)?[[:space:]]*(:|\{|$)' |
  awk '{ print $2 }' | sort -u | tr '\n' ' ' || true)
qt_widgets_classes="QWidget QDialog QMainWindow QFrame QAbstractButton QPushButton QLabel QLineEdit"
for folder in /usr/include/*/qt6/QtWidgets /usr/include/qt6/QtWidgets; do
  if [[ -d "$folder" ]]; then
    qt_widgets_classes+=" $(find "$folder" -maxdepth 1 -name 'Q[A-Z]*' ! -name '*.*' -printf '%f ')"
    break
  fi
done

# Below app/program nothing lives as long as the program and can change, no
# macro declares it, and no window is reached by name (see the top). Prints
# "file<TAB>line<TAB>kind<TAB>text" for each finding.
program_shape() {
  awk -v window_names="$window_classes" -v widget_names="$window_classes $qt_widgets_classes" '
    BEGIN {
      n = split(window_names, list, " ")
      for (i = 1; i <= n; i++) window[list[i]] = 1
      n = split(widget_names, list, " ")
      for (i = 1; i <= n; i++) widget[list[i]] = 1
      # Macros that declare no variable, called where declarations stand.
      n = split("Q_OBJECT Q_GADGET Q_NAMESPACE Q_DISABLE_COPY Q_DISABLE_COPY_MOVE " \
                "Q_DECLARE_METATYPE Q_PROPERTY Q_ENUM Q_ENUM_NS Q_FLAG Q_FLAG_NS Q_DECLARE_FLAGS " \
                "Q_DECLARE_OPERATORS_FOR_FLAGS Q_INTERFACES Q_CLASSINFO Q_DECLARE_TR_FUNCTIONS " \
                "Q_SIGNALS Q_SLOTS Q_INVOKABLE Q_SIGNAL Q_SLOT RTL_DECLARE_EXCEPTION", list, " ")
      for (i = 1; i <= n; i++) harmless[list[i]] = 1
      n = split("alignas alignof decltype explicit noexcept operator requires sizeof " \
                "static_assert template typeid __attribute__", list, " ")
      for (i = 1; i <= n; i++) keyword[list[i]] = 1
      # The process-wide accessors, each with the files that declare and
      # define it: the state of the station and of the run, the window
      # registry, the services in force and the installed drivers.
      n = split("State:app/base/state/app_state " \
                "RunState:app/instruments/run/run_state " \
                "Views:app/windows/views/window_views " \
                "CurrentServices:app/base/state/services AppClock:app/base/state/services " \
                "AppSleeper:app/base/state/services AppPump:app/base/state/services " \
                "FormTaster5:app/instruments/instrument_driver " \
                "Motor1:app/instruments/motor/motor_driver", list, " ")
      for (i = 1; i <= n; i++) {
        split(list[i], pair, ":")
        accessor_home[pair[1]] = pair[2]
      }
    }
    # A file ends what it began: a last declaration without its semicolon
    # (a macro called last) is read as well.
    FNR == 1 {
      if (current_file != "") finish(";")
      current_file = FILENAME
      model = FILENAME ~ /^app\/(base|data|testplans|evaluation|instruments)\//
      in_block = in_raw = in_directive = 0
      statement = ""; statement_line = 0; depth = parens = 0
    }
    END { if (current_file != "") finish(";") }
    function word(text, name) { return text ~ ("(^|[^A-Za-z0-9_])" name "([^A-Za-z0-9_]|$)") }
    # The line without comments; texts and characters become empty literals.
    function code_of(line,   out, before, found, at) {
      out = ""
      while (line != "") {
        if (in_block) {
          at = index(line, "*/")
          if (at == 0) return out " "
          line = substr(line, at + 2); in_block = 0; out = out " "; continue
        }
        if (in_raw) {
          at = index(line, raw_end)
          if (at == 0) return out
          line = substr(line, at + length(raw_end)); in_raw = 0; out = out "\"\""; continue
        }
        if (!match(line, /\/\/|\/\*|["\047]/)) return out line
        before = substr(line, 1, RSTART - 1); found = substr(line, RSTART, RLENGTH)
        line = substr(line, RSTART + RLENGTH)
        if (found == "//") return out before
        if (found == "/*") { in_block = 1; out = out before " "; continue }
        if (found == "\"") {
          if (before ~ /(^|[^A-Za-z0-9_])(u8|u|U|L)?R$/ && (at = index(line, "(")) > 0) {
            raw_end = ")" substr(line, 1, at - 1) "\""
            line = substr(line, at + 1); in_raw = 1; out = out before; continue
          }
          if (match(line, /^([^"\\]|\\.)*"/)) line = substr(line, RLENGTH + 1); else line = ""
          out = out before "\"\""; continue
        }
        # A quote after a digit or letter separates digits (1\047000), unless
        # it starts a character with its prefix (u8\047a\047).
        if (before ~ /[A-Za-z0-9_]$/ && before !~ /(^|[^A-Za-z0-9_])(u8|u|U|L)$/) {
          out = out before; continue
        }
        if (match(line, /^([^\047\\]|\\.)*\047/)) line = substr(line, RLENGTH + 1); else line = ""
        out = out before "\047\047"
      }
      return out
    }
    function report(what, line, text) { print current_file "\t" line "\t" what "\t" text }
    function scope() { return depth == 0 ? "namespace" : kind[depth] }
    # The declaration without attributes and template arguments, and without
    # what may stand before it: template heads, access labels and macros that
    # declare nothing.
    function bare_of(text,   bare, name) {
      bare = text
      gsub(/\[\[[^]]*\]\]|__attribute__ ?\(\([^)]*\)\)|alignas ?\([^)]*\)|->/, " ", bare)
      gsub(/operator ?[^A-Za-z0-9_ (]+/, "operatorX", bare)
      while (gsub(/<[^<>;{}]*>/, " ", bare) > 0) {}
      gsub(/  +/, " ", bare); sub(/^ /, "", bare)
      for (;;) {
        if (sub(/^template /, "", bare)) continue
        if (sub(/^(public|protected|private|signals|slots|Q_SIGNALS|Q_SLOTS)( slots)? ?: ?/, "", bare))
          continue
        if (match(bare, /^[A-Za-z_][A-Za-z0-9_]*/) && (substr(bare, 1, RLENGTH) in harmless)) {
          bare = substr(bare, RLENGTH + 1)
          sub(/^ ?\(([^()]|\([^()]*\))*\) ?/, "", bare); sub(/^ /, "", bare)
          continue
        }
        return bare
      }
    }
    # Whether text inside parentheses starts an expression (an initialiser)
    # rather than a parameter list.
    function expression(inside) {
      sub(/^ /, "", inside)
      if (inside ~ /^(""|\047\047|[0-9]|[-+!~({[])/) return 1
      if (inside ~ /^(nullptr|true|false|this|new|sizeof|alignof|typeid|static_cast|const_cast|reinterpret_cast|dynamic_cast)([^A-Za-z0-9_]|$)/)
        return 1
      if (inside ~ /^decltype/) return 0
      # A name called, a member of it, or a name in an operation.
      return inside ~ /^([A-Za-z_][A-Za-z0-9_]* ?:: ?)*[A-Za-z_][A-Za-z0-9_]* ?(\( ?[^*&^ )]|\( ?\)|\.[^.]|[-+\/%|^]|<<|>>)/
    }
    # Whether a declaration (in its bare form) declares a variable rather
    # than a function, a type or an alias.
    function variable(bare, where,   paren, equals) {
      if (word(bare, "namespace") || word(bare, "using") || word(bare, "typedef") ||
          word(bare, "friend") || word(bare, "concept") || word(bare, "static_assert")) return 0
      if (bare ~ /^(class|struct|union|enum)( class| struct)?( [A-Za-z_][A-Za-z0-9_:]*)?( final)?( ?:.*)?$/)
        return 0
      paren = index(bare, "("); equals = index(bare, "=")
      if (paren > 0 && (equals == 0 || paren < equals)) {
        # A declarator in parentheses ((*name), (Class::*name)) is a variable.
        if (substr(bare, paren + 1) ~ /^ ?([A-Za-z_][A-Za-z0-9_]* ?:: ?)*[*&^]/) return 1
        # A function is never declared static inside a function.
        if (where == "block") return 1
        return expression(substr(bare, paren + 1))
      }
      return 1
    }
    # Whether the variable and what it reaches are constant: constexpr, or
    # const on the object and on what each pointer or reference of its type
    # points to, smart pointers and spans included.
    function constant(text, bare,   declarator, cut, rest, piece, last) {
      if (word(bare, "constexpr")) return 1
      rest = text
      while (match(rest, /(unique_ptr|shared_ptr|weak_ptr|observer_ptr|reference_wrapper|span|QPointer|QSharedPointer|QScopedPointer|QWeakPointer) ?< ?/)) {
        rest = substr(rest, RSTART + RLENGTH)
        if (rest !~ /^const[^A-Za-z0-9_]/) return 0
      }
      declarator = bare
      cut = index(declarator, "=")
      if (cut > 0) declarator = substr(declarator, 1, cut - 1)
      if (match(declarator, / ?\(/) && !variable_parens(declarator))
        declarator = substr(declarator, 1, RSTART - 1)
      if (declarator !~ /[*&]/) return word(declarator, "const")
      rest = declarator
      while (match(rest, /[*&]/)) {
        piece = substr(rest, 1, RSTART - 1); last = substr(rest, RSTART, 1)
        rest = substr(rest, RSTART + 1)
        if (!word(piece, "const")) return 0
      }
      return last == "&" || word(rest, "const")
    }
    # Whether the first parentheses of a declarator hold its name ((*name)).
    function variable_parens(declarator,   at) {
      at = index(declarator, "(")
      return substr(declarator, at + 1) ~ /^ ?([A-Za-z_][A-Za-z0-9_]* ?:: ?)*[*&^]/
    }
    # A macro called where declarations stand (not a constructor of its
    # class, not a keyword): what it declares cannot be read here.
    function macro_call(text, bare,   name) {
      if (!match(bare, /^[A-Za-z_][A-Za-z0-9_]* ?\(/)) return 0
      # A deduction guide: Name(Args) -> Name<Args>.
      if (text ~ /\) ?-> ?[A-Za-z_]/) return 0
      name = substr(bare, 1, RLENGTH); sub(/ ?\($/, "", name)
      if (name in keyword) return 0
      if (scope() == "class" && name == cname[depth]) return 0
      return 1
    }
    function lives_long(text, where) {
      if (where == "namespace") return 1
      if (where == "class") return word(text, "static") || word(text, "inline") || word(text, "thread_local")
      return word(text, "static") || word(text, "thread_local")
    }
    # The arguments of the call whose parenthesis ends `before`, from `after`
    # on: the n-th of them, trimmed.
    function argument(after, n,   i, c, level, count, start) {
      level = 0; count = 1; start = 1
      for (i = 1; i <= length(after); i++) {
        c = substr(after, i, 1)
        if (c == "(" || c == "[" || c == "{") level++
        else if (c == ")" || c == "]" || c == "}") {
          if (level == 0) break
          level--
        } else if (c == "," && level == 0) {
          if (count == n) break
          count++; start = i + 1
        }
      }
      if (count != n) return ""
      c = substr(after, start, i - start); sub(/^ +/, "", c); sub(/ +$/, "", c)
      return c
    }
    # The object a call is made on: the names, members, calls and arrows
    # that end `before` (empty for a call on the object itself).
    function receiver(before,   i, c, level) {
      if (before !~ /(->|\.) ?$/) return ""
      sub(/ ?(->|\.) ?$/, "", before)
      level = 0
      for (i = length(before); i > 0; i--) {
        c = substr(before, i, 1)
        if (c == ")") level++
        else if (c == "(") { if (level == 0) break; level-- }
        else if (level == 0 && c !~ /[A-Za-z0-9_:.>-]/) break
      }
      return substr(before, i + 1)
    }
    function by_name(text, line,   rest, start, before, after, name, object) {
      rest = text
      while (match(rest, /(^|[^A-Za-z0-9_])findChild(ren)? ?[<(]/)) {
        start = substr(rest, RSTART, 1) == "f" ? RSTART : RSTART + 1
        before = substr(rest, 1, start - 1); after = substr(rest, start)
        rest = substr(after, 10)
        if (match(after, /^findChild(ren)? ?< ?[A-Za-z_][A-Za-z0-9_:]*/)) {
          name = substr(after, 1, RLENGTH); sub(/^.*[<:] ?/, "", name)
          if (name in window) { report("byname", line, "findChild of the window " name); continue }
        }
        object = receiver(before)
        if (object ~ /\(/ || object ~ /(^|[^A-Za-z0-9_])(qApp|qGuiApp|Q[A-Za-z]*Application)([^A-Za-z0-9_]|$)/)
          report("byname", line, "findChild on " object)
      }
      if (match(text, /(^|[^A-Za-z0-9_])(topLevelWidgets|allWidgets|topLevelWindows|allWindows|indexOfMethod|indexOfSlot|indexOfSignal)([^A-Za-z0-9_]|$)/)) {
        name = substr(text, RSTART, RLENGTH); gsub(/[^A-Za-z]/, "", name)
        report("byname", line, name)
      }
      if (match(text, /(^|[^A-Za-z0-9_])(SIGNAL|SLOT|METHOD) ?\(/)) {
        name = substr(text, RSTART, RLENGTH); gsub(/[^A-Z]/, "", name)
        report("byname", line, name "()")
      }
      rest = text
      while (match(rest, /(^|[^A-Za-z0-9_])(invokeMethod|connect|disconnect) ?\(/)) {
        name = substr(rest, RSTART, RLENGTH); gsub(/[^A-Za-z]/, "", name)
        rest = substr(rest, RSTART + RLENGTH)
        if (argument(rest, 2) ~ /^""/) report("byname", line, name " by a name")
      }
    }
    # The process-wide accessors the statement calls (by their bare name or
    # as app::), outside the files that declare and define them.
    function accessors(text, line,   rest, name, home, seen) {
      rest = text
      while (match(rest, /(^|[^A-Za-z0-9_.>:]|app ?:: ?)[A-Za-z_][A-Za-z0-9_]* ?\( ?\)/)) {
        name = substr(rest, RSTART, RLENGTH); rest = substr(rest, RSTART + RLENGTH)
        sub(/ ?\( ?\)$/, "", name); sub(/^.*[^A-Za-z0-9_]/, "", name)
        if (!(name in accessor_home) || (name in seen)) continue
        seen[name] = 1
        home = accessor_home[name]
        if (current_file == home ".h" || current_file == home ".cpp") continue
        report("accessor", line, name "()")
      }
      # The interface text by its number alone, UiText(n), reads the
      # state of the station through State(); UiText(state, n) is handed it.
      rest = text
      while (match(rest, /(^|[^A-Za-z0-9_.>:]|app ?:: ?)UiText ?\(/)) {
        rest = substr(rest, RSTART + RLENGTH)
        if (argument(rest, 2) != "" || argument(rest, 1) == "") continue
        if (current_file == accessor_home["State"] ".h" ||
            current_file == accessor_home["State"] ".cpp") break
        report("accessor", line, "UiText(n)")
        break
      }
    }
    # The classes a model file declares or names with class, struct or union.
    function declared_classes(text, line,   rest, name) {
      rest = text
      while (match(rest, /(^|[^A-Za-z0-9_])(class|struct|union) [A-Za-z_][A-Za-z0-9_]*/)) {
        name = substr(rest, RSTART, RLENGTH); rest = substr(rest, RSTART + RLENGTH)
        sub(/^.* /, "", name)
        if (name in widget) report("window", line, "class " name)
      }
    }
    function check(text, bare, end,   where) {
      where = scope()
      if (word(text, "Q_GLOBAL_STATIC") || word(text, "Q_GLOBAL_STATIC_WITH_ARGS")) {
        report("macro", statement_line, text end)
      } else if (where != "block" && macro_call(text, bare)) {
        report("macro", statement_line, text end)
      } else if (word(text, "extern")) {
        if (!((text ~ /^extern ""$/ && end == "{") || text ~ /(^| )extern template /))
          report("extern", statement_line, text end)
      } else if (bare != "" && lives_long(text, where) && variable(bare, where) &&
                 !constant(text, bare)) {
        report("shared", statement_line, text end)
      }
      if (model) declared_classes(text, statement_line)
      by_name(text, statement_line)
      accessors(text, statement_line)
    }
    # What a brace opens: a namespace, a class (its name kept) or a block
    # (a function body, a statement block, an initialiser, an enumeration).
    function opened(text, bare,   name) {
      if (scope() != "block" && (word(text, "namespace") || text ~ /^extern ""$/)) return "namespace"
      if (bare ~ /^(class|struct|union)( [A-Za-z_][A-Za-z0-9_:]*)*( ?:.*)?$/) {
        name = bare; sub(/ ?:.*$/, "", name); sub(/ final$/, "", name); sub(/^.* /, "", name)
        class_name = name ~ /^(class|struct|union)$/ ? "" : name
        return "class"
      }
      return "block"
    }
    function finish(end,   text, bare, what) {
      text = statement; gsub(/[ \t]+/, " ", text); sub(/^ /, "", text); sub(/ $/, "", text)
      if (end == "}") {
        if (depth > 0) depth--
      } else {
        bare = bare_of(text)
        if (text != "") check(text, bare, end)
        if (end == "{") {
          class_name = ""
          what = opened(text, bare)
          kind[++depth] = what; cname[depth] = class_name
        }
      }
      statement = ""; statement_line = 0
    }
    function add(piece) {
      if (statement_line == 0 && piece ~ /[^ \t]/) statement_line = FNR
      statement = statement piece
    }
    # A #define that declares what lives as long as the program.
    function directive_done(   text, name) {
      text = directive
      if (text !~ /^[ \t]*#[ \t]*define[ \t]/) return
      gsub(/\\/, " ", text)
      gsub(/"([^"\\]|\\.)*"/, "\"\"", text)
      gsub(/\/\*([^*]|\*+[^*\/])*\*+\//, " ", text)
      sub(/\/\/.*$/, "", text)
      if (word(text, "extern") || word(text, "static") || word(text, "inline") ||
          word(text, "thread_local") || word(text, "Q_GLOBAL_STATIC") ||
          word(text, "Q_GLOBAL_STATIC_WITH_ARGS")) {
        name = text; sub(/^[ \t]*#[ \t]*define[ \t]+/, "", name); sub(/[^A-Za-z0-9_].*$/, "", name)
        report("define", directive_line, "#define " name)
      }
    }
    {
      if (in_directive) {
        directive = directive "\n" $0; in_directive = /\\$/
        if (!in_directive) directive_done()
        next
      }
      if (!in_block && !in_raw && /^[ \t]*#/) {
        directive = $0; directive_line = FNR; in_directive = /\\$/
        if (!in_directive) directive_done()
        next
      }
      # Braces and semicolons inside parentheses (a braced argument, a
      # lambda) belong to the expression around them.
      line = code_of($0)
      while (match(line, /[;{}()]/)) {
        add(substr(line, 1, RSTART - 1))
        end = substr(line, RSTART, 1); line = substr(line, RSTART + 1)
        if (end == "(") parens++
        else if (end == ")" && parens > 0) parens--
        if (end == "(" || end == ")" || parens > 0) add(end)
        else finish(end)
      }
      add(line " ")
    }' "$@"
}

mapfile -d '' -t below_program < <(git ls-files -z -- 'app/*' | grep -z -E "$code_files" |
  grep -z -v '^app/program/')
declare -A shape_problems=(
  [extern]="an extern declaration outside app/program"
  [shared]="a variable that lives as long as the program outside app/program"
  [define]="a macro that declares what lives as long as the program outside app/program"
  [macro]="a declaration made by a macro outside app/program"
  [window]="a window class declared below the windows"
  [byname]="a window reached by name outside app/program"
  [accessor]="a process-wide accessor reached outside app/program"
)
while IFS=$'\t' read -r file line what text; do
  [[ -z "${exceptions["$file:$text"]:-}" ]] || continue
  echo "$file:$line: ${shape_problems[$what]}: $text" >&2
  status=1
done < <(if [[ ${#below_program[@]} -gt 0 ]]; then program_shape "${below_program[@]}"; fi)

# The README's folder table maps the tree: it names every folder two levels
# deep, and three under app/, engine/ and platform/ where the layers are (by
# a row of its own, by a `sub/` in its parent's row, or through the folders
# inside it that the table names; tests/X mirrors X), and it names no folder
# or file the tree does not have.
while IFS= read -r problem; do
  echo "README.md: the folder table $problem" >&2
  status=1
done < <(awk '
  FNR == NR {
    file[$0] = 1
    n = split($0, part, "/"); path = ""
    for (i = 1; i < n; i++) { path = path (i > 1 ? "/" : "") part[i]; folder[path] = i }
    next
  }
  /^## / { in_table = $0 == "## Folders"; seen_table = seen_table || in_table; next }
  !in_table || !/^\|/ { next }
  {
    rest = $0; sub(/^\| */, "", rest)
    cell = rest; sub(/ *\|.*$/, "", cell); rest = substr(rest, length(cell) + 1)
    rows = 0
    while (match(cell, /`[^`]+`/)) {
      name = substr(cell, RSTART + 1, RLENGTH - 2); cell = substr(cell, RSTART + RLENGTH)
      sub(/\/$/, "", name); row[++rows] = name; named[name] = 1
    }
    while (match(rest, /`[^` ]+`/)) {
      name = substr(rest, RSTART + 1, RLENGTH - 2); rest = substr(rest, RSTART + RLENGTH)
      top = name; sub(/\/.*$/, "", top)
      if (name ~ /^[^\/]+\/$/) {
        # A sub-folder of one of the row folders.
        found = 0
        for (i = 1; i <= rows; i++) {
          inside = row[i] "/" substr(name, 1, length(name) - 1)
          if (inside in folder) { named[inside] = 1; found = 1 }
        }
        if (!found) named[row[1] "/" substr(name, 1, length(name) - 1)] = 1
      } else if (name ~ /\// && (top in folder)) {
        sub(/\/$/, "", name)
        if (!(name in file)) named[name] = 1
      }
    }
  }
  END {
    if (!seen_table) { print "is missing (a section \"## Folders\")"; exit }
    for (name in named) if (!(name in folder)) print "names " name ", which is no folder of the tree"
    for (path in folder) {
      depth = folder[path]
      if (depth > 3 || (depth == 3 && path !~ /^(app|engine|platform)\//)) continue
      if (path ~ /^tests\// && (substr(path, 7) in folder)) continue
      ok = path in named
      for (name in named) if (!ok && index(name, path "/") == 1) ok = 1
      if (!ok) print "does not name " path
    }
  }' <(printf '%s\n' "$tracked") "$root/README.md" | sort)

if [[ $status -ne 0 ]]; then
  echo "Against the layers or the folder table: see scripts/check_layers.sh." >&2
fi
exit $status
