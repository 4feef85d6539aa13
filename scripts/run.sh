#!/usr/bin/env bash
# The run command: installs what is missing, builds the release configuration and runs the program.
# `scripts/run.sh bench [benchmark options]` runs the benchmark program instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
if [ "${1:-}" = "bench" ]; then
  shift
  cmake --build --preset release -j "$(nproc)" --target qx_bench
  exec build/release/bench/qx_bench "$@"
fi
cmake --build --preset release -j "$(nproc)"
if [ -x build/release/qx-game/qx ]; then
  exec build/release/qx-game/qx "$@"
fi
echo "qx: the game program is not built yet; what exists are the libraries, their tests" >&2
echo "(scripts/test.sh) and the benchmarks (scripts/run.sh bench)." >&2
exit 2
