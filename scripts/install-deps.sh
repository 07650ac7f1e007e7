#!/usr/bin/env bash
# Installs the Debian 12 packages Trelvano needs. Safe to run again: apt only
# installs what is missing.
#
#   bash scripts/install-deps.sh          # everything: build, run, tests, fuzzing
#   bash scripts/install-deps.sh --run    # only what building and running the program need
set -euo pipefail

# Building and running the program and its sandbox service.
RUN_PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  # Qt 6: Core, Gui, Widgets, Sql (SQLite + ODBC drivers), Xml, PrintSupport
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-odbc qt6-qpa-plugins
  # Qt's own dialogs in Spanish
  qt6-translations-l10n
  # barcodes drawn by the report engine
  libzint-dev
  # network, crypto, signatures, archives
  libcurl4-openssl-dev libssl-dev openssl libxmlsec1-dev libxml2-dev libzip-dev zlib1g-dev
  # databases: SQLite built in, ODBC data sources through unixODBC
  unixodbc unixodbc-dev
  # the sandbox service (its HTTP server and QR pictures)
  libcpp-httplib-dev libqrencode-dev
  # fonts the report engine maps to (metric-compatible with Arial/Times/Courier)
  fonts-liberation2 fonts-dejavu-core fontconfig
  # printing a stored PDF (lp)
  cups-client
)

# The tests, the benchmarks and the fuzz targets on top of that.
TEST_PACKAGES=(
  git ccache
  # fuzz targets (libFuzzer with ASan and UBSan)
  clang libclang-rt-14-dev
  # the server tests: PostgreSQL through ODBC; the SQLite shell
  odbc-postgresql postgresql sqlite3
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # PDFs read back, QR codes decoded, the mail sink
  poppler-utils zbar-tools python3 python3-aiosmtpd
  # signatures checked by the command-line verifier and the W3C signature schema
  xmlsec1 xmltooling-schemas libxml2-utils
  # headless display for screenshots
  xvfb xauth
  # a browser engine the HTML export is checked in (headless)
  chromium
)

PACKAGES=("${RUN_PACKAGES[@]}")
case "${1:-}" in
  --run) ;;
  "") PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac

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
