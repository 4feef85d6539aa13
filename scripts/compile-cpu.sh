#!/usr/bin/env bash
# The compiler launcher of a measured build (CMake's QX_CPU_LOG): runs the compile given as arguments and
# appends its user and system CPU seconds and its object file to the log named first, one line each, so
# that scripts/build-report.sh sums what the compiler itself cost, whatever else ran on the machine.
#   compile-cpu.sh LOG COMMAND...
set -uo pipefail
log=$1
shift
out=-
prev=
for a in "$@"; do
  [ "$prev" = "-o" ] && out=$a
  prev=$a
done
if [ ! -x /usr/bin/time ]; then
  echo "compile-cpu.sh: /usr/bin/time is missing (Debian package 'time')" >&2
  exit 1
fi
exec /usr/bin/time -a -o "$log" -f "%U %S %e $out" "$@"
