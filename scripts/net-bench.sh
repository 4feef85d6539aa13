#!/usr/bin/env bash
# LAN play at full speed: eight `qx --net` peers (release build) on loopback play 20,000 ticks with
# commands on every side, as fast as the turns come (the probe runs every tick that is due, no frame
# pacing). Prints each peer's cost line and the totals: ticks per second, bytes per turn over all peers
# and the longest stall of any peer once every peer was in; status 1 when the peers disagree or a stall
# reached 100 ms. QX_NET_PEERS and QX_NET_TICKS change the numbers; the machine's load is printed with
# them, since every peer competes for the same cores.
set -euo pipefail
source "$(dirname "$0")/net-common.sh"

peers="${QX_NET_PEERS:-8}"
ticks="${QX_NET_TICKS:-20000}"
net_build
net_setup
echo "net-bench: $peers peers, $ticks ticks, $(nproc) cores, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
names=(host)
peer host "host:$peers" c0 --ticks "$ticks"
all=("$last")
for ((i = 1; i < peers; i++)); do
  peer "gast$i" "gast$i" "c$i" --ticks "$ticks"
  names+=("gast$i")
  all+=("$last")
done
ok=0
for p in "${all[@]}"; do finish "$p" 600 || ok=1; done
echo "net-bench: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
want=$(final host)
for n in "${names[@]}"; do
  grep -h " Ticks in " "$work/$n.out" || true
  if [ "$(final "$n")" != "$want" ] || [ -z "$want" ]; then
    echo "net-bench: $n ends otherwise than the host:"
    cat "$work/$n.out" "$work/$n.err"
    ok=1
  fi
done
echo "net-bench: every peer: $want"
# "L: N Ticks in MS ms · B Bytes gesendet, P je Zug · längster Halt S ms"
cat "$work"/*.out | sed -n 's/^.*: \([0-9]*\) Ticks in \([0-9]*\) ms · \([0-9]*\) Bytes gesendet, [0-9]* je Zug · längster Halt \([0-9]*\) ms$/\1 \2 \3 \4/p' |
  awk -v peers="$peers" '
    { n++; bytes += $3; if ($4 > stall) stall = $4; rate = $2 > 0 ? $1 * 1000 / $2 : 0
      if (n == 1 || rate < slowest) slowest = rate; if ($1 > ticks) ticks = $1 }
    END {
      if (n != peers) { printf "net-bench: %d cost lines for %d peers\n", n, peers; exit 1 }
      printf "net-bench: %.0f ticks per second (slowest peer), %.0f bytes per turn over all peers, longest stall %d ms\n",
        slowest, bytes / (ticks / 2), stall
      if (stall >= 100) { print "net-bench: a stall reached 100 ms"; exit 1 }
    }' || ok=1
exit "$ok"
