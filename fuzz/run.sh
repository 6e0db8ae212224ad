#!/usr/bin/env bash
# Builds the fuzz targets with clang (in build-fuzz/, beside build/) and runs
# each for a while, one after the other, at low priority:
#
#   fuzz/run.sh [SECONDS] [TARGET ...]
#
# SECONDS is each target's time (600 when not given); TARGETs are some of
# expression script symbols labels volume command_line dap cdb command_tail bdos_files
# (all when none).
# Each run starts from the seeds in fuzz/corpus/TARGET and keeps what it
# finds in build-fuzz/corpus/TARGET, so a later run goes on from there. Its
# log is build-fuzz/TARGET.log; an input that fails a check or crashes is
# saved as build-fuzz/crash-TARGET-*, and the script ends with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(expression script symbols labels volume command_line dap cdb command_tail bdos_files code_file pascal_variables)

command -v clang++ >/dev/null || { echo "fuzz/run.sh: clang++ is needed (apt-get install clang)" >&2; exit 2; }
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}")

failed=0
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  echo "== fuzz_$t for ${seconds}s"
  if ! nice -n 10 "build-fuzz/fuzz_$t" "build-fuzz/corpus/$t" "${seeds[@]}" \
      -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 -timeout=30 \
      -artifact_prefix="$PWD/build-fuzz/crash-$t-" >"build-fuzz/$t.log" 2>&1; then
    failed=1
    echo "fuzz_$t FAILED: see build-fuzz/$t.log" >&2
  fi
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "build-fuzz/$t.log" || true
  grep -Eo 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*' "build-fuzz/$t.log" | tail -1 || true
done
exit $failed
