#!/bin/sh
# Host instructions per Z80 instruction on a fixed ZEXDOC workload, counted
# under valgrind (Debian package valgrind): deterministic, whatever else the
# machine is doing. Runs bench_zexdoc_mix twice for each mode, once with the
# given T-states per group and once with a token 1000, and divides the
# difference in host instructions by the difference in Z80 instructions, so
# that loading and setting up the machines do not count.
#
# usage: bench/count_host_instructions.sh BENCH_ZEXDOC_MIX [T-states per group] [mode...]
#   modes as bench_zexdoc_mix takes them: plain (the default), history[=N],
#   breakpoint[=ADDR], watch[=ADDR], readwatch[=ADDR], trace[=FILE], profile, coverage. With
#   more than one mode, each is also given as a ratio to the first.
#   e.g. bench/count_host_instructions.sh build/bench_zexdoc_mix 40000000 plain history history=10000000 breakpoint watch
#        bench/count_host_instructions.sh build/bench_zexdoc_mix 400000 plain trace
set -eu
bin=${1:?usage: $0 path/to/bench_zexdoc_mix [T-states per group] [mode...]}
per=${2:-40000000}
shift
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- plain
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

count() {  # $1 T-states per group, $2 mode -> "host-instructions z80-instructions"
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
    "$bin" "$1" "$2" >"$tmp/out" 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
  host=$(sed -n 's/.*I *refs: *\([0-9,]*\).*/\1/p' "$tmp/err" | tr -d ,)
  z80=$(sed -n 's/^instructions: //p' "$tmp/out")
  echo "$host $z80"
}

first=
for mode in "$@"; do
  set -- $(count "$per" "$mode")
  host=$1 z80=$2
  set -- $(count 1000 "$mode")
  host0=$1 z800=$2
  awk -v h="$host" -v z="$z80" -v h0="$host0" -v z0="$z800" -v mode="$mode" -v per="$per" -v first="$first" 'BEGIN {
    r = (h - h0) / (z - z0)
    printf "%s, %s T-states per group: %.0f Z80 instructions, %.0f host instructions\n", mode, per, z - z0, h - h0
    printf "host instructions per Z80 instruction: %.2f", r
    if (first != "") printf " (%.3fx the first)", r / first
    printf "\n"
  }'
  [ -n "$first" ] || first=$(awk -v h="$host" -v z="$z80" -v h0="$host0" -v z0="$z800" 'BEGIN { printf "%.6f", (h - h0) / (z - z0) }')
done
