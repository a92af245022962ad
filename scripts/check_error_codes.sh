#!/usr/bin/env bash
# Fails on a raise in the engine that writes an error code and its message
# out (throw EZEBException(30040, "Not implemented yet")) where the lists of
# codes by name (engine/core/*error_codes.h) hold that code with that message:
# the raise names it instead (storage_error::kBlobsNotImplemented), so that a
# code leads from a log to its name and the name to every raise. A raise
# whose code is listed with another message is left alone: the same code
# raised with a message of its own.
#
#   scripts/check_error_codes.sh        checks the whole tree
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

mapfile -t lists < <(git ls-files -- 'engine/*error_codes.h')
mapfile -t sources < <(git ls-files -- 'engine/*' | grep -E '\.(h|hpp|inl|cpp|cc)$' |
  grep -v -E 'error_codes\.h$')
[[ ${#lists[@]} -gt 0 && ${#sources[@]} -gt 0 ]] || exit 0

problems=$(awk -v lists=${#lists[@]} '
  # The file as one text, comments out; texts and lines are kept.
  FNR == 1 { if (NR > 1) done(); text = ""; file = FILENAME; files++ }
  {
    line = $0
    if (line ~ /^[ \t]*\/\//) line = ""
    sub(/[ \t]\/\/[^"]*$/, "", line)
    text = text line "\n"
  }
  END { done() }
  # The message of adjacent literals ("a" "b" is "ab"), from the start of s.
  function message(s,   out) {
    out = ""
    while (match(s, /^[ \t\n]*"([^"\\]|\\.)*"/)) {
      out = out substr(s, RSTART, RLENGTH)
      s = substr(s, RSTART + RLENGTH)
    }
    gsub(/"[ \t\n]*"/, "", out); gsub(/^[ \t\n]*"|"$/, "", out)
    return out
  }
  function done(   rest, found, code, name, at, before, lines) {
    rest = text
    if (files <= lists) {
      # inline constexpr TZEBErrorCode kName{code, "message" ...};
      while (match(rest, /TZEBErrorCode[ \t\n]+k[A-Za-z0-9_]+[ \t\n]*\{[ \t\n]*[0-9]+[ \t\n]*,/)) {
        found = substr(rest, RSTART, RLENGTH); rest = substr(rest, RSTART + RLENGTH)
        name = found; sub(/^TZEBErrorCode[ \t\n]+/, "", name); sub(/[ \t\n]*\{.*$/, "", name)
        code = found; sub(/^[^{]*\{[ \t\n]*/, "", code); sub(/[ \t\n]*,$/, "", code)
        named[code SUBSEP message(rest)] = name
      }
      return
    }
    at = 0
    while (match(rest, /EZEB(Exception|FileError)[ \t\n]*\([ \t\n]*[0-9][0-9][0-9][0-9][0-9][ \t\n]*,/)) {
      found = substr(rest, RSTART, RLENGTH)
      before = substr(rest, 1, RSTART - 1)
      at += gsub(/\n/, "\n", before)
      rest = substr(rest, RSTART + RLENGTH)
      code = found; sub(/^[^(]*\([ \t\n]*/, "", code); sub(/[ \t\n]*,$/, "", code)
      if ((code SUBSEP message(rest)) in named)
        printf "%s:%d: raises %s with the message of %s: name it\n", file, at + 1, code,
               named[code SUBSEP message(rest)]
      lines = found; at += gsub(/\n/, "\n", lines)
    }
  }' "${lists[@]}" "${sources[@]}")
if [[ -n "$problems" ]]; then
  echo "$problems" >&2
  echo "A raise of a named error code writes its number: see scripts/check_error_codes.sh." >&2
  exit 1
fi
