#!/usr/bin/env bash
# The benchmarks in one go: the bench preset's static release build in
# build-bench/ with the micro-benchmarks, the whole runs against the floor
# and the peers, then the micro-benchmarks. Usage: bash bench/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" >/dev/null
echo "== ldd build-bench/matice: $(ldd "$root/build-bench/matice" 2>&1 | tr -d '\t')"
echo "== whole runs"
status=0
bash "$root/bench/whole-run.sh" "$root/build-bench/matice" || status=$?
echo "== micro-benchmarks"
"$root/build-bench/bench/micro" "$@"
exit "$status"
