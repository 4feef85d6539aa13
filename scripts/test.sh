#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with the sanitizers and runs every test,
# then the README's program command on a synthetic game folder (the same build, no second one).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
cmake --preset ci
cmake --build --preset ci -j "$jobs"
bash scripts/build-report.sh build/ci 5 || true
# A failed test runs once more: the leak checker's own thread-stopping helper has crashed after a test had
# passed (once in CI, never reproduced here). A test that fails twice still fails the run, and the first
# failure's output stays in the log.
ctest --preset ci -j "$jobs" --repeat until-pass:2 "$@"

# A screenshot from the program itself, on the test kit's synthetic game, drawn by the GPU's software driver
# like the qx-game tests.
synth=$(mktemp -d)
trap 'rm -rf "$synth"' EXIT
key=$(build/ci/testkit/qx_synth_folder "$synth/game" | sed -n 's/^QX_MAP_KEY=//p')
QX_MAP_KEY="$key" QX_CONFIG_DIR="$synth/config" EGL_PLATFORM=surfaceless LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=0 \
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
  QX_PRESET=ci scripts/run.sh "$synth/game" --shot "$synth/shot.png" --size 320x200
build/ci/testkit/qx_synth_folder --check-png "$synth/shot.png" 320x200
