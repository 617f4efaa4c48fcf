#!/usr/bin/env bash
# Builds the .xls reader with clang, AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# libFuzzer target. Arguments go to libFuzzer (default: one million runs). Crashing inputs are kept
# in fuzz/regressions and are replayed by tst_xlsreader.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" clang libclang-rt-14-dev
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_FUZZ=ON \
  -DBUILD_TESTING=OFF -DCMAKE_C_FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" -j "$(nproc)" --target xls_reader_fuzz
corpus="$build/corpus"
mkdir -p "$corpus" "$root/fuzz/regressions"
cp -n "$root"/fuzz/seeds/*.xls "$corpus"/ 2>/dev/null || true
cd "$root/fuzz/regressions"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
args=("$@")
[ ${#args[@]} -eq 0 ] && args=(-runs=1000000)
exec "$build/bin/xls_reader_fuzz" "${args[@]}" -max_len=65536 -timeout=10 "$corpus"
