#!/bin/sh
# ZEXDOC to its end on three interpreters (four with YAZE_SRC), alternated in each round:
# pz80-run, altairz80 (zexdoc_altairz80.sh), the z80ex harness
# (zexdoc_z80ex.c, built here with cc), and with YAZE_SRC set to a folder
# holding YAZE-AG's simz80.c and simz80.h, also YAZE-AG's simz80 core
# (zexdoc_simz80.sh, built and run once before the rounds). Prints the user seconds
# of each run (/usr/bin/time -f %U; for altairz80 those of the altairz80
# process) and stops if a run does not print 67 groups OK.
#
# usage: [YAZE_SRC=DIR] bench/compare/zexdoc_round.sh BUILD_DIR [ROUNDS] [ZEXDOC.COM]
#   BUILD_DIR holds a Release pz80-run; ROUNDS defaults to 2.
# Needs altairz80 (apt-get install simh) and libz80ex-dev.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: $0 BUILD_DIR [ROUNDS] [ZEXDOC.COM]}
rounds=${2:-2}
com=${3:-$here/../../../shared/testdata/zexdoc.com}
run=$build/pz80-run
[ -x "$run" ] || { echo "no pz80-run in $build" >&2; exit 2; }
[ -r "$com" ] || { echo "cannot read $com" >&2; exit 2; }
command -v altairz80 >/dev/null || {
  echo "altairz80 is not installed (Debian package simh: apt-get install simh)" >&2
  exit 2
}
[ -r /usr/include/z80ex/z80ex.h ] || { echo "libz80ex-dev is not installed (apt-get install libz80ex-dev)" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc -O2 -o "$tmp/zexdoc_z80ex" "$here/zexdoc_z80ex.c" -lz80ex
simz80=${YAZE_SRC:-}
if [ -n "$simz80" ]; then
  "$here/zexdoc_simz80.sh" --keep "$tmp" "$simz80" "$com" >"$tmp/out" 2>&1 || { cat "$tmp/out" >&2; exit 1; }
fi

check() {  # $1 name: the run's output is in $tmp/out
  ok=$(tr -d '\r' <"$tmp/out" | grep -c '\.  *OK$' || true)
  [ "$ok" = 67 ] || { echo "$1: $ok groups OK" >&2; cat "$tmp/out" >&2; exit 1; }
}

printf 'round\tpz80-run\taltairz80\tz80ex%b\n' "${simz80:+\tsimz80}"
r=1
while [ "$r" -le "$rounds" ]; do
  /usr/bin/time -f %U -o "$tmp/time" "$run" "$com" </dev/null >"$tmp/out" 2>&1
  check pz80-run
  p=$(tail -n 1 "$tmp/time")
  "$here/zexdoc_altairz80.sh" "$com" >"$tmp/out" 2>&1
  check altairz80
  a=$(sed -n 's/^user seconds: //p' "$tmp/out")
  /usr/bin/time -f %U -o "$tmp/time" "$tmp/zexdoc_z80ex" "$com" </dev/null >"$tmp/out" 2>&1
  check z80ex
  z=$(tail -n 1 "$tmp/time")
  s=
  if [ -n "$simz80" ]; then
    /usr/bin/time -f %U -o "$tmp/time" "$tmp/zexdoc_simz80" "$com" </dev/null >"$tmp/out" 2>&1
    check simz80
    s="	$(tail -n 1 "$tmp/time")"
  fi
  printf '%s\t%s\t%s\t%s%b\n' "$r" "$p" "$a" "$z" "$s"
  r=$((r + 1))
done
