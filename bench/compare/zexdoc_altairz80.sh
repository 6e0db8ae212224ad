#!/bin/sh
# ZEXDOC on altairz80 (the Altair 8800 of SIMH, Debian package simh), for
# comparing speed with pz80 and z80ex in the same round. Not part of the build.
#
#   bench/compare/zexdoc_altairz80.sh [ZEXDOC.COM]
#     The whole program: loads it at 0100h under a SIMH command file, a BDOS
#     of a few Z80 instructions at 0005h (functions 2 and 9, written to the
#     console through the 88-2SIO data port 11h) and a HALT at 0000h, so that
#     the warm boot at the end stops the simulator. Prints ZEXDOC's output,
#     then the Z80 instructions run (SIMH's "show time"), and the user seconds
#     of the altairz80 process; exits 1 unless 67 groups print OK and the run
#     ends at the warm boot.
#
#   bench/compare/zexdoc_altairz80.sh --count [T-STATES PER GROUP] [ZEXDOC.COM]
#     Host instructions per Z80 instruction under valgrind (cachegrind,
#     --cache-sim=no) on the workload of bench_zexdoc_mix: every group in turn,
#     the program loaded afresh with its pointer into the table of groups moved
#     on to that group, run for about T-STATES PER GROUP (default 40000000).
#     SIMH stops a run after a number of instructions, not T-states: a first
#     run without valgrind measures T-states per instruction of each group
#     over 1,000,000 instructions and sets each group's count from it. The
#     same is run with a token 1000 T-states per group and taken off, so that
#     starting SIMH, reading the commands and loading do not count.
#
# The BDOS runs Z80 code here (a few instructions per character written),
# where pz80-run and the z80ex harness serve it from the host; ZEXDOC writes
# about 3,000 characters, a few tens of thousands of instructions out of
# billions.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
count=
per=40000000
if [ "${1:-}" = --count ]; then
  count=1
  shift
  case ${1:-} in
    '' | *[!0-9]*) ;;
    *) per=$1; shift ;;
  esac
fi
com=${1:-$here/../../../shared/testdata/zexdoc.com}

command -v altairz80 >/dev/null || {
  echo "altairz80 is not installed (Debian package simh: apt-get install simh)" >&2
  exit 2
}
[ -r "$com" ] || { echo "cannot read $com" >&2; exit 2; }
if [ -n "$count" ]; then
  command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 2; }
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$com" "$tmp/zexdoc.com"
cd "$tmp"

# The machine: a Z80, 64 KB of RAM (no boot ROM), the program at 0100h.
# 0000h  HALT                 the warm boot stops the simulator
# 0005h  JP F400h             ZEXDOC takes its stack from the word at 0006h
# F400h  LD A,C / CP 2 / JR Z,F411h / CP 9 / RET NZ
# F408h  LD A,(DE) / CP '$' / RET Z / OUT (11h),A / INC DE / JR F408h
# F411h  LD A,E / OUT (11h),A / RET
machine() {
  cat <<'EOF'
set cpu z80
set cpu 64k
set cpu noaltairrom
set cpu stoponhalt
EOF
}
load() {
  cat <<'EOF'
load zexdoc.com 100
d 0 76
d 5 c3
d 6 00
d 7 f4
EOF
  addr=$((0xF400))
  for b in 79 fe 02 28 0c fe 09 c0 1a fe 24 c8 d3 11 13 18 f7 7b d3 11 c9; do
    printf 'd %x %s\n' "$addr" "$b"
    addr=$((addr + 1))
  done
}

if [ -z "$count" ]; then
  { machine; load; echo 'go 100'; echo 'show time'; echo 'exit'; } >run.sim
  /usr/bin/time -f %U -o time altairz80 run.sim </dev/null >out 2>err || {
    cat out err >&2
    exit 1
  }
  tr -d '\r' <out >text
  sed -n '/^Z80 instruction exerciser/,/^Tests complete/p' text
  ok=$(grep -c '\.  *OK$' text || true)
  instructions=$(sed -n 's/^Time:[[:space:]]*//p' text)
  echo "groups OK: $ok"
  echo "Z80 instructions: $instructions"
  echo "user seconds: $(tail -n 1 time)"
  if [ "$ok" != 67 ] || ! grep -q '^Tests complete' text || ! grep -q '^HALT instruction, PC: 00000' text; then
    echo "the run did not end as expected:" >&2
    cat text >&2
    exit 1
  fi
  exit 0
fi

# Where the program keeps its pointer into the table of groups: the operand of
# LD HL,table in LD HL,table / LD A,(HL) / INC HL / OR (HL).
od -An -v -tu1 -w1 zexdoc.com | awk '{ print $1 }' >bytes
set -- $(awk '
  { b[NR - 1] = $1 }
  END {
    for (a = 3; a < 768; ++a)
      if (b[a] == 126 && b[a + 1] == 35 && b[a + 2] == 182 && b[a - 3] == 33) {
        table = b[a - 2] + 256 * b[a - 1]
        n = 0
        while (b[table - 256 + 2 * n] + b[table - 256 + 2 * n + 1] != 0) ++n
        printf "%d %d %d\n", a - 2 + 256, table, n
        exit
      }
  }' bytes)
[ $# = 3 ] || { echo "the table of groups was not found in $com" >&2; exit 1; }
operand=$1 table=$2 groups=$3

# One command file running every group for the instructions given in the file
# named by $1 (one line per group).
groups_sim() {
  machine
  g=0
  while read -r steps; do
    start=$((table + 2 * g))
    load
    printf 'd %x %x\nd %x %x\n' "$operand" $((start & 255)) $((operand + 1)) $((start >> 8))
    echo 'd pc 100'
    echo "step $steps"
    echo 'show time'
    echo 'e tstates'
    g=$((g + 1))
  done <"$1"
  echo exit
}

# "show time" is the instructions run since SIMH started; TSTATES those of the last run.
# -> per group: instructions T-states
per_group() {
  tr -d '\r' <"$1" | awk '
    /^Time:/ { t = $2; n = t - last; last = t }
    /^TSTATES:/ { printf "%d %d\n", n, $2 + 0 }'
}

i=0
while [ $i -lt "$groups" ]; do echo 1000000; i=$((i + 1)); done >calib.steps
groups_sim calib.steps >calib.sim
altairz80 calib.sim </dev/null >calib.out 2>&1 || { cat calib.out >&2; exit 1; }
per_group calib.out >calib.counts
[ "$(wc -l <calib.counts)" = "$groups" ] || { cat calib.out >&2; exit 1; }

# -> "host-instructions Z80-instructions T-states"
measure() {
  awk -v per="$1" '$1 > 0 { s = int(per * $1 / $2 + 0.5); print (s > 0 ? s : 1) }' calib.counts >steps
  groups_sim steps >work.sim
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
    altairz80 work.sim </dev/null >work.out 2>work.err || { cat work.out work.err >&2; exit 1; }
  host=$(sed -n 's/.*I *refs: *\([0-9,]*\).*/\1/p' work.err | tr -d ,)
  per_group work.out | awk -v h="$host" '{ z += $1; t += $2 } END { printf "%s %.0f %.0f\n", h, z, t }'
}

set -- $(measure "$per")
host=$1 z80=$2 ts=$3
set -- $(measure 1000)
host0=$1 z800=$2 ts0=$3
awk -v h="$host" -v z="$z80" -v t="$ts" -v h0="$host0" -v z0="$z800" -v t0="$ts0" -v g="$groups" -v per="$per" 'BEGIN {
  printf "altairz80, %d groups, about %s T-states per group: %.0f Z80 instructions, %.0f T-states, %.0f host instructions\n", g, per, z - z0, t - t0, h - h0
  printf "host instructions per Z80 instruction: %.2f\n", (h - h0) / (z - z0)
}'
