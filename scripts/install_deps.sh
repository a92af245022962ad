#!/usr/bin/env bash
# Installs the Debian packages the build needs. Runs apt-get only when something
# is missing, so a second run on a prepared machine costs nothing.
set -euo pipefail

packages=(
  g++ clang clang-format cmake ninja-build pkg-config ccache
  zlib1g-dev libbz2-dev libcrypto++-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Qt 6 Widgets for the program's windows; the offscreen platform plugin and
  # a font let their tests run without a display.
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core
  # Charts, serial ports and workbooks for the station program; Xvfb for the
  # screenshots of its windows, poppler's tools to read its PDFs back.
  qt6-charts-dev libqt6opengl6-dev qt6-serialport-dev libxlsxwriter-dev
  xvfb xauth poppler-utils
  # A window manager for the road's pictures under Xvfb (title bars, windows
  # that stay on top), and Qt's own translations for its dialogs (print, file,
  # the buttons of message boxes) in the program's language.
  openbox qt6-translations-l10n
  # unzip reads the workbooks back in the tests, as another program would;
  # openpyxl is a workbook reader of its own (Python's), which the tests ask
  # for the numbers a station's workbook holds.
  unzip python3-openpyxl
  # The German and American locales the export and window tests run under
  # (see below).
  locales
  # Python's statistics module checks the station's statistics in the tests.
  python3-minimal libpython3-stdlib
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The tests run the program under a German locale (decimal comma) and an
# American one as well as under C: no file it writes may follow the
# environment's number format. Debian installs no locale but C; the two are
# generated where they are missing.
for wanted in de_DE en_US; do
  if ! locale -a 2>/dev/null | grep -qix "$wanted\.utf-\?8"; then
    echo "Generating the locale $wanted.UTF-8"
    "${sudo_cmd[@]}" localedef -i "$wanted" -c -f UTF-8 "$wanted.UTF-8"
  fi
done
