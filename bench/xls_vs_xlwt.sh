#!/usr/bin/env bash
# Whole-process time of writing 65,535 rows x 17 columns: our BIFF8 writer against python3-xlwt, the median
# of a few runs each, taken in the same run. Usage: bench/xls_vs_xlwt.sh BUILD_DIR [RUNS]
set -euo pipefail
build="${1:?build folder}"
runs="${2:-5}"
rows=65535
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python=python3
/usr/bin/python3 -c 'import xlwt' 2>/dev/null && python=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
seconds() {
  local TIMEFORMAT=%R
  { time "$@" >/dev/null 2>&1; } 2>&1
}

ours=() xlwt=()
for _ in $(seq "$runs"); do
  ours+=("$(seconds "$build/bench/bin/bench_xls" --write "$work/ours.xls" "$rows")")
  xlwt+=("$(seconds "$python" "$here/xlwt_write.py" "$work/xlwt.xls" "$rows")")
done
echo "rows=$rows columns=17 runs=$runs"
echo "ours  median $(printf '%s\n' "${ours[@]}" | median) s  size $(stat -c %s "$work/ours.xls") bytes"
echo "xlwt  median $(printf '%s\n' "${xlwt[@]}" | median) s  size $(stat -c %s "$work/xlwt.xls") bytes"
