#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# LibreOffice Calc only for the tests: the .xls reader is checked on workbooks it writes.
"$root/scripts/install-deps.sh" libreoffice-calc-nogui
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" "$@"
