#!/usr/bin/env bash
# Fuzzing: builds every parser's libFuzzer target with clang 19 (AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each one in turn for SECONDS (default 60), starting from seeds written by the test kit's writers.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# With QX_FUZZ_GCC=1 it builds with the system's g++ instead, without installing anything: the targets then
# run under fuzz/driver.cpp (seeds, then random mutations with no coverage guidance).
# Inputs that crash, leak, time out or run out of memory are kept in fuzz/out/crashes/TARGET/ (git-ignored),
# the grown corpus in fuzz/out/corpus/TARGET/. Exit status 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

bash scripts/deps.sh
if [ "${QX_FUZZ_GCC:-0}" = 1 ]; then
  build=build/fuzz-gcc
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQX_FUZZ=ON \
    -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF >/dev/null
else
  need=()
  for p in clang-19 libclang-rt-19-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || need+=("$p")
  done
  if [ ${#need[@]} -gt 0 ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    echo "fuzz: installing ${need[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
  fi
  build=build/fuzz
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DQX_FUZZ=ON -DQX_BUILD_TESTS=OFF \
    -DQX_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "${QX_FUZZ_JOBS:-3}" --target qx_fuzz

rm -rf "$build/seeds"
"$build/fuzz/qx_fuzz_seeds" "$build/seeds"

if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets <"$build/fuzz/targets.txt"; fi
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
found=()
for t in "${targets[@]}"; do
  corpus=fuzz/out/corpus/$t
  crashes=fuzz/out/crashes/$t
  mkdir -p "$corpus" "$crashes" "$build/seeds/$t"
  echo "fuzz: $t for ${seconds} s" >&2
  if ! "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" "$build/seeds/$t" \
    >"fuzz/out/$t.log" 2>&1; then
    found+=("$t")
    echo "fuzz: $t found something: fuzz/out/$t.log, $crashes/" >&2
  else
    grep -E '^stat::number_of_executed_units' "fuzz/out/$t.log" | sed "s/^/fuzz: $t: /" >&2 || true
  fi
done
if [ ${#found[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${found[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets, no findings" >&2
