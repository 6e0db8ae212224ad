#!/bin/sh
# What a profile costs: host instructions per Z80 instruction counted under
# valgrind (Debian package valgrind; repeatable whatever else the machine
# does) with pz80-run plain, with --coverage and with --profile, on two
# workloads:
#  - the ZEXDOC mix of count_host_instructions.sh (bench_zexdoc_mix plain,
#    coverage, profile): a call every 13 instructions or so;
#  - CP/M 2.2's own ASM assembling a generated source of 1,700 lines (CPM.COM
#    booting a copy of the system disc, the source on a second disc): the
#    session less one that only boots, so that loading and booting cancel.
# Then user CPU seconds (what the cost is judged by), plain, coverage and
# profile alternated in each round (ROUNDS rounds, default 3), every figure
# printed: ASM assembling the same source 30 times in one session, and
# ZEXDOC to its end (ZEXDOC=0 leaves it out: about 20 s a round).
#
# usage: bench/profile_cost.sh BUILD_DIR [T-states per ZEXDOC group]
set -eu
build=${1:?usage: $0 path/to/build [T-states per group]}
per=${2:-4000000}
rounds=${ROUNDS:-3}
here=$(cd "$(dirname "$0")" && pwd)
disc=${PZ80_CPM_DISC:-$here/../../shared/testdata/cpm/cpm22-1.dsk}
for tool in valgrind cpmcp python3; do
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== ZEXDOC mix, $per T-states per group"
for mode in plain coverage profile; do
  sh "$here/count_host_instructions.sh" "$build/bench_zexdoc_mix" "$per" "$mode" | tail -1 | sed "s/^/$mode: /"
done

# The source ASM assembles: a hundred and twenty routines that print, load
# and store, their strings and variables.
python3 - "$tmp/BIG.ASM" <<'EOF'
import sys
n = 120
lines = ["; A program for ASM to assemble: routines, tables and strings", "        ORG     100H",
         "BDOS    EQU     5", "START:  LXI     SP,STACK"]
lines += [f"        CALL    R{i:03d}" for i in range(n)] + ["        JMP     0"]
for i in range(n):
    lines += [f"R{i:03d}:   MVI     C,9", f"        LXI     D,M{i:03d}", "        CALL    BDOS",
              f"        LDA     V{i:03d}", f"        ADI     {i % 200}", f"        STA     V{i:03d}",
              f"        LHLD    W{i:03d}", "        DAD     H", f"        SHLD    W{i:03d}", "        RET",
              f"M{i:03d}:   DB      'ROUTINE {i:03d} OF {n} DONE',13,10,'$'", f"V{i:03d}:   DB      {i % 250}",
              f"W{i:03d}:   DW      {i * 7}"]
lines += ["        DS      64", "STACK:  DS      2", "        END     START"]
open(sys.argv[1], "w", newline="\r\n").write("\n".join(lines) + "\n")
EOF
head -c 256256 /dev/zero | tr '\0' '\345' > "$tmp/data.dsk"
cpmcp -f ibm-3740 "$tmp/data.dsk" "$tmp/BIG.ASM" 0:BIG.ASM
printf 'limit 4000000000\nexpect A>\nsend ASM BIG.BBZ\\r\nexpect END OF ASSEMBLY\nexpect A>\n' > "$tmp/asm.txt"
printf 'expect A>\n' > "$tmp/boot.txt"

# One session: $1 script, $2... options; prints "host-instructions z80-instructions".
session() {
  script=$1
  shift
  cp "$disc" "$tmp/sys.dsk"
  chmod u+w "$tmp/sys.dsk"
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
    "$build/pz80-run" --stats "$@" --drive A="$tmp/sys.dsk" --drive B="$tmp/data.dsk" --script "$script" \
    "$build/CPM.COM" >"$tmp/out" 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
  host=$(sed -n 's/.*I *refs: *\([0-9,]*\).*/\1/p' "$tmp/err" | tr -d ,)
  z80=$(sed -n 's/^instructions: *//p' "$tmp/err")
  echo "$host $z80"
}

echo "== CP/M ASM assembling 1,700 lines, less the boot"
for mode in plain coverage profile; do
  case $mode in
    plain) opts="" ;;
    coverage) opts="--coverage $tmp/c.info" ;;
    profile) opts="--profile $tmp/p.callgrind" ;;
  esac
  set -- $(session "$tmp/asm.txt" $opts)
  host=$1 z80=$2
  set -- $(session "$tmp/boot.txt" $opts)
  awk -v h="$host" -v z="$z80" -v h0="$1" -v z0="$2" -v mode="$mode" 'BEGIN {
    printf "%s: %.0f Z80 instructions, %.0f host instructions, %.2f host instructions per Z80 instruction\n",
      mode, z - z0, h - h0, (h - h0) / (z - z0) }'
done

# The assembly 30 times over, for CPU seconds long enough to read.
{
  printf 'limit 40000000000\nexpect A>\n'
  for n in $(seq 1 30); do printf 'send ASM BIG.BBZ\\r\nexpect END OF ASSEMBLY\nexpect A>\n'; done
} > "$tmp/asm30.txt"

# $1 mode: the options that ask for it.
options() {
  case $1 in
    plain) echo "" ;;
    coverage) echo "--coverage $tmp/c.info" ;;
    profile) echo "--profile $tmp/p.callgrind" ;;
  esac
}

echo "== user CPU seconds, plain, coverage and profile alternated ($rounds rounds)"
zexdoc=$here/../../shared/testdata/zexdoc.com
for round in $(seq 1 "$rounds"); do
  for mode in plain coverage profile; do
    cp "$disc" "$tmp/sys.dsk"
    chmod u+w "$tmp/sys.dsk"
    /usr/bin/time -f "%U" -o "$tmp/time" "$build/pz80-run" $(options $mode) --drive A="$tmp/sys.dsk" \
      --drive B="$tmp/data.dsk" --script "$tmp/asm30.txt" "$build/CPM.COM" >"$tmp/out" 2>&1
    [ "$(grep -c 'END OF ASSEMBLY' "$tmp/out")" = 30 ] || { echo "ASM did not assemble 30 times" >&2; exit 1; }
    echo "round $round ASM x30 $mode: $(cat "$tmp/time") s"
  done
  [ "${ZEXDOC:-1}" = 0 ] && continue
  for mode in plain coverage profile; do
    /usr/bin/time -f "%U" -o "$tmp/time" "$build/pz80-run" $(options $mode) "$zexdoc" >"$tmp/out" 2>&1
    [ "$(tr -d '\r' <"$tmp/out" | grep -c '\.  *OK$')" = 67 ] || { echo "ZEXDOC did not pass" >&2; exit 1; }
    echo "round $round ZEXDOC $mode: $(cat "$tmp/time") s"
  done
done
