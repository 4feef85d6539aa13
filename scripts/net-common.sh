# shellcheck shell=bash
# Sourced by net-play.sh and net-bench.sh: builds the program, writes the synthetic game with an
# eight-player map, and starts and watches `qx --net` peers on loopback. Every peer has its own
# configuration folder (its seat file lives there) and its own output files in the work folder.
# The build configuration is $QX_PRESET (default release).

preset="${QX_PRESET:-release}"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/$preset"
map=map/multiplayer/lan8.map
work=$(mktemp -d "${TMPDIR:-/tmp}/qx-net.XXXXXX")
pids=()

net_cleanup() {
  local p
  for p in "${pids[@]}"; do
    kill -CONT "$p" 2>/dev/null || true
    kill -KILL "$p" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  if [ -n "${QX_NET_KEEP:-}" ]; then echo "net: outputs kept in $work"; else rm -rf "$work"; fi
}
trap net_cleanup EXIT

net_build() {
  (cd "$root" && cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "${QX_JOBS:-3}" --target qx qx_net_folder qx_rogue_peer >&2)
}

# Writes the game folder and sets the environment every peer shares.
net_setup() {
  local key
  key=$("$build/bench/qx_net_folder" "$work/data" | sed -n 's/^QX_MAP_KEY=//p')
  export QX_MAP_KEY="$key"
  # A discovery port of this run alone, so that other runs on the machine do not answer.
  export QX_DISCOVERY_PORT=$((40000 + RANDOM % 20000))
  unset QX_DATA
}

# peer NAME ROLE CONFIG [OPTIONS...]: starts a peer in the background; its process id is in $last.
peer() {
  local name=$1 role=$2 cfg=$3
  shift 3
  mkdir -p "$work/$cfg"
  QX_CONFIG_DIR="$work/$cfg" "$build/qx-game/qx" "$work/data" --net "$role" --map "$map" "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  last=$!
  pids+=("$last")
}

# rogue NAME MODE VALUE: starts the peer that misbehaves on purpose (qx-net/tools/rogue_peer.cpp) in the
# background; its process id is in $last.
rogue() {
  local name=$1
  shift
  "$build/qx-net/qx_rogue_peer" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  last=$!
  pids+=("$last")
}

# finish PID SECONDS: the peer's exit status, or 124 when it still runs after that many seconds.
finish() {
  local pid=$1 limit=$(($(date +%s) + $2)) status=0
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$(date +%s)" -ge "$limit" ]; then return 124; fi
    # A stopped process is still alive; wait only reaps it once it is gone.
    if [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" = Z ]; then break; fi
    sleep 0.05
  done
  wait "$pid" 2>/dev/null || status=$?
  return "$status"
}

# wait_line NAME TEXT SECONDS: true once the peer's output holds TEXT.
wait_line() {
  local limit=$(($(date +%s) + $3))
  until grep -qF -- "$2" "$work/$1.out" 2>/dev/null; do
    if [ "$(date +%s)" -ge "$limit" ]; then return 1; fi
    sleep 0.05
  done
}

# The peer's final line less its label; empty for a peer that did not get there (not an error: the checks
# after it still run).
final() { grep -m1 -F ': Tick ' "$work/$1.out" | sed 's/^.*: Tick /Tick /' || true; }

failures=0
check() {
  if eval "$2"; then
    echo "ok:     $1"
  else
    echo "FAILED: $1"
    failures=$((failures + 1))
  fi
}

# show NAME...: the peers' outputs, for a failed check.
show() {
  local n
  for n in "$@"; do
    echo "--- $n"
    cat "$work/$n.out" "$work/$n.err" 2>/dev/null | grep -v '^Startressourcen' || true
  done
}
