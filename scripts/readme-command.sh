# Sourced by test.sh and readme-picture.sh: the README's program command on the synthetic game, read from
# the README itself so that what CI runs and what the README's picture shows is what a reader types.

# readme_run SYNTH_DIR PICTURE: runs the README's "scripts/run.sh /tmp/synth ..." command (continuation lines
# joined) with its folder and picture names replaced, headless, and prints the picture's size (WxH).
readme_run() {
  local dir=$1 picture=$2 line
  line=$(awk '
    /scripts\/run\.sh \/tmp\/synth/ { on = 1 }
    on { text = $0; more = sub(/\\$/, "", text); joined = joined " " text; if (!more) { print joined; exit } }
  ' README.md)
  if [ -z "$line" ]; then
    echo "readme: no 'scripts/run.sh /tmp/synth' command in README.md" >&2
    return 1
  fi
  local -a words args=()
  read -ra words <<< "${line#*scripts/run.sh }"
  local size="" next_is_size=0 w
  for w in "${words[@]}"; do
    case $w in
      /tmp/synth) args+=("$dir/game") ;;
      /tmp/shot.png) args+=("$picture") ;;
      *) args+=("$w") ;;
    esac
    if [ "$next_is_size" = 1 ]; then size=$w; fi
    if [ "$w" = --size ]; then next_is_size=1; else next_is_size=0; fi
  done
  local key
  key=$(build/ci/testkit/qx_synth_folder "$dir/game" | sed -n 's/^QX_MAP_KEY=//p')
  echo "readme: scripts/run.sh ${words[*]}" >&2
  QX_MAP_KEY="$key" QX_CONFIG_DIR="$dir/config" EGL_PLATFORM=surfaceless LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=0 \
    SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy QX_PRESET=ci scripts/run.sh "${args[@]}" >&2
  echo "${size:-1024x768}"
}
