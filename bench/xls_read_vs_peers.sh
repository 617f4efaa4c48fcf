#!/usr/bin/env bash
# Reading one 65,535-row x 10-column import workbook: our reader against FreeXL and python3-xlrd, each the
# median of several reads of the same file in the same run. Usage: bench/xls_read_vs_peers.sh BUILD_DIR [RUNS]
set -euo pipefail
build="${1:?build folder}"
runs="${2:-9}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python=python3
/usr/bin/python3 -c 'import xlrd' 2>/dev/null && python=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/bench/bin/bench_xls" --write-import "$work/import.xls" 65535
echo "file: 65535 rows x 10 columns, $(stat -c %s "$work/import.xls") bytes, $runs reads each"
"$build/bench/bin/bench_xls" --read "$work/import.xls" --benchmark_filter='ReadImportXls' \
  --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median|^BM'
"$python" "$here/xlrd_read.py" "$work/import.xls" "$runs"
