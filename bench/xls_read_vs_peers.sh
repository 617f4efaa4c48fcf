#!/usr/bin/env bash
# Reading one 65,535-row x 10-column import workbook: our reader against FreeXL and python3-xlrd, on the
# same file. The machine is shared, so our reader and FreeXL are timed in alternating rounds (3 reads
# each, their median) and the ratio is taken round by round; the medians over all rounds are printed.
# Usage: bench/xls_read_vs_peers.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build="${1:?build folder}"
rounds="${2:-9}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python=python3
/usr/bin/python3 -c 'import xlrd' 2>/dev/null && python=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bench="$build/bench/bin/bench_xls"

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
# The median real time in ms of three reads by one benchmark.
reads() {
  "$bench" --read "$work/import.xls" --benchmark_filter="$1/" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true 2>/dev/null | awk '/_median/ {print $2; exit}'
}

"$bench" --write-import "$work/import.xls" 65535
echo "file: 65535 rows x 10 columns, $(stat -c %s "$work/import.xls") bytes, $rounds rounds"
ours=() freexl=() ratio=()
for _ in $(seq "$rounds"); do
  o="$(reads BM_ReadImportXls_Ours)"
  f="$(reads BM_ReadImportXls_FreeXL)"
  ours+=("$o")
  [ -n "$f" ] || continue
  freexl+=("$f")
  ratio+=("$(awk -v o="$o" -v f="$f" 'BEGIN {printf "%.3f", o / f}')")
done
echo "ours    median $(printf '%s\n' "${ours[@]}" | median) ms"
[ ${#freexl[@]} -gt 0 ] && echo "FreeXL  median $(printf '%s\n' "${freexl[@]}" | median) ms; ours/FreeXL round by round: median $(printf '%s\n' "${ratio[@]}" | median) (${ratio[*]})"
"$python" "$here/xlrd_read.py" "$work/import.xls" 5
