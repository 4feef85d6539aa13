#!/usr/bin/env bash
# The run command: installs what is missing, builds the program and runs it with the given arguments.
# The build configuration is $QX_PRESET (default release): `QX_PRESET=ci scripts/run.sh ...` runs the
# sanitizer build that scripts/test.sh made; its build step then only catches up with what changed since.
# `scripts/run.sh bench [benchmark options]` runs the benchmark program (always release) instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
if [ "${1:-}" = "bench" ]; then
  shift
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target qx_bench
  exec build/release/bench/qx_bench "$@"
fi
preset="${QX_PRESET:-release}"
# The sanitizer build's leak checker skips leaks inside system libraries (see the file); test.sh set it.
if [ "$preset" = ci ] && [[ "${LSAN_OPTIONS:-}" != *suppressions=* ]]; then
  export LSAN_OPTIONS="suppressions=$PWD/scripts/leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target qx >&2
exec "build/$preset/qx-game/qx" "$@"
