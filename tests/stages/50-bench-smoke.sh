#!/usr/bin/env bash
# A quick pass of the whole-run benchmark: the scripts run, and matice, the
# floor and both peers give the same console text and result file, the
# release build is static, and the micro-benchmarks run. The figures are
# printed but not judged here: timing is not a test.
set -euo pipefail
missing=()
for tool in valgrind hyperfine gawk cc /usr/bin/time /usr/bin/python3; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ -x /usr/bin/python3 ] && ! /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  missing+=(python3-numpy)
fi
[ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "${CI:-}" = true ]; then
    echo "bench smoke: missing ${missing[*]}" >&2
    exit 1
  fi
  echo "bench smoke: skipped, missing ${missing[*]}"
  exit 0
fi
# The release build with the micro-benchmarks, as bench/run.sh makes it.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMATICE_TESTS=OFF -DMATICE_BENCH=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-bench -j "${MATICE_JOBS:-2}" >/dev/null
if ldd build-bench/matice >/dev/null 2>&1; then
  echo "bench smoke: build-bench/matice is linked dynamically" >&2
  exit 1
fi
CHECK=0 ROUNDS=1 RUNS=5 bash bench/whole-run.sh build-bench/matice
build-bench/bench/micro --benchmark_min_time=0.01
