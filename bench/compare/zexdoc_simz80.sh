#!/bin/sh
# ZEXDOC on YAZE-AG's simz80 core, for comparing speed with pz80 in the same
# round. Not part of the build, and YAZE-AG's source is not in this
# repository: give a folder holding its simz80.c and simz80.h (from
# https://github.com/agl7/yaze-ag).
#
#   bench/compare/zexdoc_simz80.sh [--mmu] [--keep DIR] YAZE_SRC [ZEXDOC.COM]
#     Builds zexdoc_simz80.c with YAZE_SRC/simz80.c (copied to a temporary
#     folder together with zexdoc_simz80_mem.h as the mem_mmu.h it includes),
#     with the optimisation of YAZE-AG's Makefile_Linux (-O3; override with
#     SIMZ80_CFLAGS, e.g. "-O3 -m64 -march=corei7" of its
#     Makefile_linux_64_intel_corei7) and -DBIOS as there (IN and OUT do
#     nothing; ZEXDOC uses neither). Without --mmu the core reads one flat
#     64 KB array; with --mmu it goes through a table of 4 KB pages as in
#     YAZE-AG's own build (-DMMU). Runs ZEXDOC to the warm boot and prints
#     its output, the number of BDOS calls, and the user seconds of the run
#     (/usr/bin/time -f %U); exits 1 unless 67 groups print OK and the run
#     ends at the warm boot. --keep DIR leaves the built program in DIR
#     (as DIR/zexdoc_simz80) for timing it apart.
#
# BDOS functions 2 and 9 are served by the harness at a HALT, where simz80()
# returns: one return from the core per call, 136 calls in the whole run.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
mmu=
keep=
while :; do
  case ${1:-} in
    --mmu) mmu=-DMMU; shift ;;
    --keep) keep=${2:?--keep needs a folder}; shift 2 ;;
    *) break ;;
  esac
done
src=${1:?usage: $0 [--mmu] [--keep DIR] YAZE_SRC [ZEXDOC.COM]}
com=${2:-$here/../../../shared/testdata/zexdoc.com}
cflags=${SIMZ80_CFLAGS:--O3}

for f in simz80.c simz80.h; do
  [ -r "$src/$f" ] || { echo "no $f in $src (YAZE-AG's source: https://github.com/agl7/yaze-ag)" >&2; exit 2; }
done
[ -r "$com" ] || { echo "cannot read $com" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$src/simz80.c" "$src/simz80.h" "$tmp/"
cp "$here/zexdoc_simz80_mem.h" "$tmp/mem_mmu.h"
# shellcheck disable=SC2086
cc $cflags -DBIOS $mmu -I"$tmp" -o "$tmp/zexdoc_simz80" "$tmp/simz80.c" "$here/zexdoc_simz80.c"

/usr/bin/time -f %U -o "$tmp/time" "$tmp/zexdoc_simz80" "$com" </dev/null >"$tmp/out" 2>"$tmp/err" || {
  cat "$tmp/out" "$tmp/err" >&2
  exit 1
}
cat "$tmp/out"
echo
ok=$(grep -c '\.  *OK$' "$tmp/out" || true)
echo "groups OK: $ok"
grep '^BDOS calls' "$tmp/err" || true
echo "user seconds: $(tail -n 1 "$tmp/time")"
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  cp "$tmp/zexdoc_simz80" "$keep/"
fi
if [ "$ok" != 67 ] || ! grep -q 'Tests complete' "$tmp/out"; then
  echo "the run did not end as expected" >&2
  exit 1
fi
