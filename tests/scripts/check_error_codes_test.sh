#!/usr/bin/env bash
# Runs scripts/check_error_codes.sh on a small tree of its own: a raise that
# names its code passes, and so does one that writes a listed code with a
# message of its own; one that writes a listed code with its listed message
# (also over several lines and in adjacent literals) fails.
#
#   tests/scripts/check_error_codes_test.sh PATH/TO/check_error_codes.sh
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/engine/core" "$tree/engine/storage"
cp "$script" "$tree/scripts/check_error_codes.sh"
cat >"$tree/engine/core/error_codes.h" <<'H'
inline constexpr TZEBErrorCode kBlobsNotImplemented{30040, "Not implemented yet"};
inline constexpr TZEBErrorCode kFileNotTruncated{
    30370, "Cannot Truncate File '%s' to %d bytes. "
           "ErrorCode:%d"};
H
cat >"$tree/engine/storage/table_data.cpp" <<'C'
void Load() {
    throw EZEBException(storage_error::kBlobsNotImplemented);
}
void Save() {
    // throw EZEBException(30040, "Not implemented yet");
    throw EZEBException(30040, "Not implemented for this table");
}
C
git -C "$tree" init -q
git -C "$tree" add -A
git -C "$tree" -c user.name=test -c user.email=test@localhost commit -q -m tree

failures=0
# expect NAME WANTED_TEXT: runs the check and expects it to pass (no text) or
# to fail saying WANTED_TEXT; the tree is put back after.
expect() {
  local name="$1" text="$2" output status=0
  output=$("$tree/scripts/check_error_codes.sh" 2>&1) || status=$?
  if [[ (-z "$text" && $status -ne 0) || (-n "$text" && ($status -eq 0 || "$output" != *"$text"*)) ]]; then
    echo "FAILED: $name (status $status)"
    echo "$output"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
  git -C "$tree" checkout -q -- .
}

expect "named raises and codes with messages of their own pass" ""
echo 'void Drop() { throw EZEBException(30040, "Not implemented yet"); }' >>"$tree/engine/storage/table_data.cpp"
expect "a listed code with its listed message fails" \
  "engine/storage/table_data.cpp:8: raises 30040 with the message of kBlobsNotImplemented"
cat >>"$tree/engine/storage/table_data.cpp" <<'C'
void Cut() {
    throw EZEBFileError(
        30370, "Cannot Truncate File '%s' to %d bytes. "
               "ErrorCode:%d", {name, size, error});
}
C
expect "a listed message over several lines and literals fails" \
  "engine/storage/table_data.cpp:9: raises 30370 with the message of kFileNotTruncated"

exit $((failures > 0))
