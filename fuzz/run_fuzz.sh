#!/usr/bin/env bash
# Builds one libFuzzer target with clang, AddressSanitizer and UndefinedBehaviorSanitizer and runs it:
#   bash fuzz/run_fuzz.sh xls_reader|xlsx_reader|template|settings|signature|picture [libFuzzer options]
# (default: one million runs). Seeds come from fuzz/seeds/<target>, the corpus grows in build-fuzz; a
# crashing input is written to fuzz/regressions/<target>, where the tests read it again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:?usage: run_fuzz.sh xls_reader|xlsx_reader|template|settings|signature|picture [libFuzzer options]}"
shift
case "$target" in
  xls_reader | xlsx_reader | template | settings | signature | picture) ;;
  *) echo "未知的目标：$target" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh" clang libclang-rt-14-dev
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_FUZZ=ON \
  -DBUILD_TESTING=OFF -DCMAKE_C_FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${target}_fuzz"
# The .xls seeds and findings lie at the top of their folders, where the reader's tests look for them.
seeds="$root/fuzz/seeds/$target"
regressions="$root/fuzz/regressions/$target"
if [ "$target" = xls_reader ]; then
  seeds="$root/fuzz/seeds"
  regressions="$root/fuzz/regressions"
fi
corpus="$build/corpus-$target"
mkdir -p "$corpus" "$regressions"
find "$seeds" -maxdepth 1 -type f -exec cp -n {} "$corpus"/ \;
cd "$regressions"
# The settings target writes its file on every run: keep that in memory where the system allows.
if [ "$target" = settings ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
args=("$@")
[ ${#args[@]} -eq 0 ] && args=(-runs=1000000)
exec "$build/bin/${target}_fuzz" "${args[@]}" -max_len=65536 -timeout=10 -rss_limit_mb=2048 "$corpus"
