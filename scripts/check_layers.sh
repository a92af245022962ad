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
# The app's layers below the windows reach no Qt layer but the serial port.
# Inside the app no folder includes another one that includes it back (no
# include cycles between folders), and no window is reached through a
# variable shared outside app/program, which makes and owns the windows.
# An include counts as the file the compiler takes, whether it is written in
# quotes or brackets or by a path from the including file's folder.
# scripts/layer_exceptions.txt lists includes and shared variables still
# waiting to be moved to their layer; it is meant to empty.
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

# Every include of the given folders as "file:line:target", the target being
# the tree's file the compiler takes: a quoted name is looked for beside the
# including file first, then, like a bracketed one, from the tree's root (its
# own include folder; the others hold system and generated files). An include
# whose name cannot be read (one made by a macro) is given as "?" and its text.
includes_of() {
  git ls-files -z -- "$@" | grep -z -E '\.(h|cpp|c)$' | {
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

status=0
current=""
allowed=""
# One pass over every include of the checked folders.
checked_includes=$(includes_of 'platform/*' 'engine/*' 'app/*' 'tools/*' 'tests/engine/core/*' \
  'tests/engine/storage/*')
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

# Windows reach each other through the registry; only the program, which makes
# them, holds them in variables of its own. So below app/program no file
# shares a variable with another: no `extern` declaration (in a header or a
# source), and no header declares a variable that lives as long as the
# program and can change: one at namespace scope, an `inline` one, a `static`
# member or a `static` in an inline function. Constants pass. The files are
# read as the compiler reads them (comments, texts and preprocessor lines
# aside, a declaration over several lines taken whole), whatever a window's
# type is called or however the declaration is spelt.
shared_variables() {
  awk '
    FNR == 1 {
      header = FILENAME ~ /\.h$/
      in_block = in_raw = in_directive = 0
      statement = ""; statement_line = 0; depth = others = parens = 0
    }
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
    function report(what, text, end) {
      print FILENAME "\t" statement_line "\t" what "\t" text end
    }
    # Whether a declaration (templates taken out) declares a variable rather
    # than a function, a type or an alias.
    function variable(text,   lead, paren, equals) {
      if (word(text, "namespace") || word(text, "using") || word(text, "typedef") ||
          word(text, "friend") || word(text, "concept") || word(text, "static_assert")) return 0
      lead = text; sub(/^(template )+/, "", lead)
      if (lead ~ /^(class|struct|union|enum)( class| struct)?( [A-Za-z_][A-Za-z0-9_:]*)?( final)?( ?:.*)?$/)
        return 0
      paren = index(text, "("); equals = index(text, "=")
      if (paren > 0 && (equals == 0 || paren < equals))
        return substr(text, paren + 1) ~ /^ ?([A-Za-z_][A-Za-z0-9_]* ?:: ?)*[*&]/
      return 1
    }
    # Whether the variable itself is constant: constexpr, or const on the
    # object (after the last star of a pointer).
    function constant(text,   equals) {
      if (word(text, "constexpr")) return 1
      equals = index(text, "=")
      if (equals > 0) text = substr(text, 1, equals - 1)
      if (match(text, /\*[^*]*$/)) return word(substr(text, RSTART + 1), "const")
      return word(text, "const")
    }
    function check(text, end,   bare) {
      if (word(text, "extern")) {
        if ((text ~ /^extern ""$/ && end == "{") || text ~ /(^| )extern template /) return
        report("extern", text, end); return
      }
      if (!header || (others > 0 && !word(text, "static") && !word(text, "inline"))) return
      bare = text
      gsub(/\[\[[^]]*\]\]|__attribute__ ?\(\([^)]*\)\)|alignas ?\([^)]*\)|->/, " ", bare)
      gsub(/operator ?[^A-Za-z0-9_ (]+/, "operatorX", bare)
      while (gsub(/<[^<>;{}]*>/, " ", bare) > 0) {}
      gsub(/  +/, " ", bare)
      if (variable(bare) && !constant(bare)) report("shared", text, end)
    }
    function finish(end,   text) {
      text = statement; gsub(/[ \t]+/, " ", text); sub(/^ /, "", text); sub(/ $/, "", text)
      if (end == "}") {
        if (depth > 0) { if (kind[depth] == "other") others--; depth-- }
      } else {
        if (text != "") check(text, end)
        if (end == "{") {
          kind[++depth] = word(text, "namespace") || text ~ /^extern ""$/ ? "namespace" : "other"
          if (kind[depth] == "other") others++
        }
      }
      statement = ""; statement_line = 0
    }
    function add(piece) {
      if (statement_line == 0 && piece ~ /[^ \t]/) statement_line = FNR
      statement = statement piece
    }
    {
      if (in_directive) { in_directive = /\\$/; next }
      if (!in_block && !in_raw && /^[ \t]*#/) { in_directive = /\\$/; next }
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

mapfile -d '' -t below_program < <(git ls-files -z -- 'app/*' | grep -z -E '\.(h|cpp)$' |
  grep -z -v '^app/program/')
while IFS=$'\t' read -r file line what text; do
  [[ -z "${exceptions["$file:$text"]:-}" ]] || continue
  if [[ "$what" == extern ]]; then
    echo "$file:$line: an extern declaration outside app/program: $text" >&2
  else
    echo "$file:$line: a variable a header shares outside app/program: $text" >&2
  fi
  status=1
done < <(if [[ ${#below_program[@]} -gt 0 ]]; then shared_variables "${below_program[@]}"; fi)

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
