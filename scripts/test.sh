#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
cmake --preset ci
cmake --build --preset ci -j "$jobs"
bash scripts/build-report.sh build/ci 5 || true
ctest --preset ci -j "$jobs" "$@"
