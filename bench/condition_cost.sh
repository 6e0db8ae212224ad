#!/bin/sh
# What a breakpoint whose condition never holds costs, at an instruction run
# often: host instructions per Z80 instruction on the ZEXDOC mix of
# count_host_instructions.sh, plain and with the breakpoint (valgrind,
# deterministic), the instruction's executions in the same workload (the
# times the condition is evaluated; counted without valgrind), and from
# them the host instructions one evaluation costs: the breakpoint's extra
# host instructions over the evaluations.
#
# usage: bench/condition_cost.sh BENCH_ZEXDOC_MIX [T-states per group] [ADDR:COND]
#   default 40000000 T-states per group and 1BDC:A==0x1FF (A is never 1FFh;
#   1BDC is run about once in 250 instructions).
set -eu
bin=${1:?usage: $0 path/to/bench_zexdoc_mix [T-states per group] [ADDR:COND]}
per=${2:-40000000}
bp=${3:-1BDC:A==0x1FF}
addr=${bp%%:*}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sh "$here/count_host_instructions.sh" "$bin" "$per" plain "breakpoint=$bp" | tee "$tmp/counts"
"$bin" "$per" "executions=$addr" >"$tmp/long"
"$bin" 1000 "executions=$addr" >"$tmp/short"
n=$(sed -n 's/^executions at [0-9A-F]*: //p' "$tmp/long")
n0=$(sed -n 's/^executions at [0-9A-F]*: //p' "$tmp/short")
awk -v n="$n" -v n0="$n0" -v addr="$addr" '
  /T-states per group:/ { split($0, f, ": "); split(f[2], w, " "); z[++k] = w[1]; split(f[2], v, ", "); split(v[2], h, " "); host[k] = h[1] }
  END {
    e = n - n0
    printf "executions of %sh: %.0f (one in %.0f Z80 instructions)\n", addr, e, z[2] / e
    printf "host instructions per evaluation: %.1f\n", (host[2] - host[1] * z[2] / z[1]) / e
  }' "$tmp/counts"
