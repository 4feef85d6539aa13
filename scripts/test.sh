#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with the sanitizers and runs every test,
# then the README's program command on a synthetic game folder (the same build, no second one).
set -euo pipefail
cd "$(dirname "$0")/.."
# Leaks inside system libraries are not the program's: the leak checker skips those named in this file.
export LSAN_OPTIONS="suppressions=$PWD/scripts/leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
bash scripts/deps.sh
jobs=$(nproc)
cmake --preset ci
cmake --build --preset ci -j "$jobs"
bash scripts/build-report.sh build/ci 5 || true
# A failed entry runs once more: the leak checker's own thread-stopping helper has crashed after a test had
# passed (once in CI, never reproduced here). An entry that fails twice still fails the run; the first
# failure's output stays in the log, and every entry that passed only on its second run is named at the
# end, so flakiness is never hidden.
failed_log=build/ci/Testing/Temporary/LastTestsFailed.log
flaky=""
if ! ctest --preset ci -j "$jobs" "$@"; then
  first=$(cut -d: -f2- "$failed_log" 2>/dev/null | sort)
  echo "test: running the failed entries once more:" $first
  if ! ctest --preset ci -j "$jobs" --rerun-failed "$@"; then
    echo "test: failed twice:" $(cut -d: -f2- "$failed_log" 2>/dev/null | sort)
    exit 1
  fi
  flaky=$first
fi

# The README's program command itself (read from the README), on the test kit's synthetic game, drawn by the
# GPU's software driver like the qx-game tests; its picture must be whole, of the size asked and not blank,
# and it must be the picture the README shows. The software driver draws it the same on every run, so the
# two are compared pixel for pixel.
source scripts/readme-command.sh
synth=$(mktemp -d)
trap 'rm -rf "$synth"' EXIT
size=$(readme_run "$synth" "$synth/shot.png")
build/ci/testkit/qx_synth_folder --check-png "$synth/shot.png" "$size"
stale=""
if ! differing=$(build/ci/testkit/qx_synth_folder --differing-pixels "$synth/shot.png" docs/synthetic-game.png); then
  stale="the README's picture cannot be compared with docs/synthetic-game.png"
elif [ "$differing" -ne 0 ]; then
  stale="the README's picture differs from docs/synthetic-game.png in $differing pixels"
fi
if [ -n "$flaky" ]; then
  echo "test: passed only on their second run:"
  printf '  %s\n' $flaky
fi
if [ -n "$stale" ]; then
  echo "test: $stale; redraw it with scripts/readme-picture.sh" >&2
  exit 1
fi
