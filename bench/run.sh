#!/usr/bin/env bash
# The benchmarks in one go: a static release build in build-bench/ with the
# micro-benchmarks, the whole runs against the floor and the peers, then the
# micro-benchmarks. Usage: bash bench/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DMATICE_TESTS=OFF \
  -DMATICE_BENCH=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$root/build-bench" -j "$(nproc)" >/dev/null
echo "== ldd build-bench/matice: $(ldd "$root/build-bench/matice" 2>&1 | tr -d '\t')"
echo "== whole runs"
status=0
bash "$root/bench/whole-run.sh" "$root/build-bench/matice" || status=$?
echo "== micro-benchmarks"
"$root/build-bench/bench/micro" "$@"
exit "$status"
