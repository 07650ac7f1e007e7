#!/usr/bin/env bash
# Installs every Debian 12 package the build, the program and the tests need.
# Safe to run again: apt only installs what is missing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git
  # Qt 6: Core, Gui, Widgets, Sql (SQLite + ODBC drivers), Xml, PrintSupport
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-odbc qt6-qpa-plugins
  # Qt's own dialogs in Spanish
  qt6-translations-l10n
  # barcodes drawn by the report engine
  libzint-dev
  # fuzz targets (libFuzzer with ASan and UBSan); ccache keeps rebuilds short
  clang libclang-rt-14-dev ccache
  # network, crypto, signatures, archives
  libcurl4-openssl-dev libssl-dev openssl libxmlsec1-dev libxml2-dev libzip-dev zlib1g-dev
  # databases
  unixodbc unixodbc-dev odbc-postgresql postgresql sqlite3
  # sandbox service and tests
  libcpp-httplib-dev libqrencode-dev libgtest-dev libgmock-dev libbenchmark-dev
  poppler-utils zbar-tools python3 python3-aiosmtpd
  # signatures checked by the command-line verifier and the W3C signature schema
  xmlsec1 xmltooling-schemas libxml2-utils
  # fonts the report engine maps to (metric-compatible with Arial/Times/Courier)
  fonts-liberation2 fonts-dejavu-core fontconfig
  # printing a stored PDF (lp)
  cups-client
  # headless display for screenshots
  xvfb xauth
  # a browser engine the HTML export is checked in (headless)
  chromium
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
