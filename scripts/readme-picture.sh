#!/usr/bin/env bash
# Draws docs/synthetic-game.png with the README's own program command (the sanitizer build, as the README
# says), so that the README's picture is what its command draws.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/readme-command.sh
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$(nproc)" --target qx_synth_folder >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=$(readme_run "$work" "$work/shot.png")
build/ci/testkit/qx_synth_folder --check-png "$work/shot.png" "$size"
cp "$work/shot.png" docs/synthetic-game.png
echo "docs/synthetic-game.png: $size"
