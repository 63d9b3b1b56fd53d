#!/usr/bin/env bash
# The benchmarks build and run: the bench preset's release build is static,
# matice, the floor and both peers give the same console text and result
# file, and the micro-benchmarks run. No figure is judged here: timing is no
# test, and bench/README.md says how to take and read the ratios.
set -euo pipefail
# shellcheck source=tests/stages/lib/missing.sh
. "$(dirname "$0")/lib/missing.sh"
missing=()
for tool in gawk cc /usr/bin/python3; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ -x /usr/bin/python3 ] && ! /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  missing+=(python3-numpy)
fi
[ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
if [ ${#missing[@]} -gt 0 ]; then
  lacking "the bench smoke needs ${missing[*]}"
  exit
fi
cmake --preset bench >/dev/null
cmake --build --preset bench -j "${MATICE_JOBS:-2}" >/dev/null
if ldd build-bench/matice >/dev/null 2>&1; then
  echo "bench smoke: build-bench/matice is linked dynamically" >&2
  exit 1
fi
bash bench/whole-run.sh --compare build-bench/matice
# One short pass of each micro-benchmark; their figures stay in the log.
log=build-bench/micro.log
build-bench/bench/micro --benchmark_min_time=0.01 >"$log" 2>&1 || { cat "$log"; exit 1; }
# A benchmark ran when its line shows its times; one that failed shows
# "ERROR OCCURRED" there instead.
for benchmark in read_pair_20 multiply_20 compose_report_20; do
  grep -Eq "^$benchmark +[0-9.]+ [a-z]+ +[0-9.]+ [a-z]+ +[0-9]+" "$log" ||
    { cat "$log"; echo "bench smoke: $benchmark did not run" >&2; exit 1; }
done
echo "micro-benchmarks: read_pair_20, multiply_20 and compose_report_20 run"
