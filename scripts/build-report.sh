#!/usr/bin/env bash
# The build's cost, read from Ninja's log of the ci build (or of the build folder given):
# the summed compile time of every object, the slowest files, the cost per component against its
# size, and the wall time of the last build. Figures are what the compiler took as last recorded for
# each object; objects the compiler cache served count with their (short) cache time, so measure the
# real cost after a build with CCACHE_DISABLE=1. Ninja records wall time, which a loaded machine
# stretches; a build configured with -DQX_CPU_LOG=FILE logs each compile's CPU seconds there
# (scripts/compile-cpu.sh), and this report then sums those instead.
#   scripts/build-report.sh [build folder] [number of slowest files, default 15]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/ci}
top=${2:-15}
log="$dir/.ninja_log"
if [ ! -f "$log" ]; then
  echo "build-report: no Ninja log at $log: build first (cmake --build --preset ci)" >&2
  exit 1
fi

cpu_log=$(sed -n 's/^QX_CPU_LOG:FILEPATH=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
if [ -n "$cpu_log" ] && [ -f "$cpu_log" ]; then
  echo "per-object CPU seconds (user + system) from $cpu_log"
else
  cpu_log=/dev/null
  echo "per-object wall seconds from Ninja's log (configure with -DQX_CPU_LOG=FILE for CPU seconds)"
fi

# Source lines per component, for the cost per 1,000 lines.
lines=$(for d in qx-* testkit bench; do
  [ -d "$d" ] || continue
  n=$(find "$d" \( -name '*.cpp' -o -name '*.hpp' \) -print0 | xargs -0 cat 2>/dev/null | wc -l)
  echo "$d $n"
done)

awk -v top="$top" -v lines="$lines" '
BEGIN {
  FS = "\t"
  n = split(lines, rows, "\n")
  for (i = 1; i <= n; i++) { split(rows[i], f, " "); size[f[1]] = f[2] }
}
# The CPU log, read first: "user system wall object" per compile; the last line of an object counts.
FILENAME != ninja_log {
  if (split($0, f, " ") >= 4 && f[4] ~ /\.o$/) cpu[f[4]] = f[1] + f[2]
  next
}
/^#/ { next }
{
  start = $1; end = $2; target = $4
  # Ninja restarts its clock with every build, so the last build begins where the end times drop.
  if (NR > 1 && end < last_end) { build_start = NR; wall = 0; steps = 0 }
  last_end = end
  if (end > wall) wall = end
  steps++
  if (target ~ /\.o$/) time[target] = (target in cpu) ? cpu[target] : (end - start) / 1000.0
}
END {
  total = 0; count = 0
  for (t in time) {
    total += time[t]; count++
    comp = t; sub(/\/.*/, "", comp)
    if (!(comp in size)) comp = "other"
    ctime[comp] += time[t]; cfiles[comp]++
  }
  printf "compile time, summed over %d objects: %.0f s (%.1f CPU minutes)\n", count, total, total / 60
  printf "last build: %d steps in %.0f s wall time\n\n", steps, wall / 1000.0
  printf "slowest %d files:\n", top
  fflush()
  cmd = "sort -t \"\t\" -k1,1nr | head -n " top
  for (t in time) printf "%.1f\t%s\n", time[t], t | cmd
  close(cmd)
  printf "\nper component: compile s, objects, source lines, CPU s per 1,000 lines\n"
  fflush()
  cmd = "sort -t \"\t\" -k2,2nr"
  for (c in ctime) {
    kl = (c in size && size[c] > 0) ? ctime[c] / (size[c] / 1000.0) : 0
    printf "%-12s\t%7.0f\t%5d\t%7d\t%7.1f\n", c, ctime[c], cfiles[c], size[c], kl | cmd
  }
  close(cmd)
}' ninja_log="$log" "$cpu_log" "$log" | sed 's/\t/  /g'
