#!/usr/bin/env bash
# The fault loops (tests/e2e/fault_loops_test.cpp): each run of a small
# table with each of its system calls failing in turn, killed at each call,
# and with each signal of a user or a shell delivered at each call of the
# dialogue and the final wait, all under strace. Prints the table of the
# calls tried and of the runs that failed.
set -euo pipefail
# shellcheck source=tests/stages/lib/missing.sh
. "$(dirname "$0")/lib/missing.sh"
if ! command -v strace >/dev/null; then
  lacking "strace is missing (package strace)"
  exit
fi
cmake --preset release -DMATICE_TESTS=ON >/dev/null
cmake --build --preset release -j "${MATICE_JOBS:-2}" --target matice fault_loops >/dev/null
tables=build/tests/fault-loops
rm -rf "$tables"
status=0
ctest --preset release -L loops --no-tests=error -j "${MATICE_JOBS:-2}" </dev/null || status=$?
echo "calls tried, by run and kind of call (calls: in the trace; runs: tried; reached: the fault was injected):"
for table in "$tables"/*.txt; do
  [ -f "$table" ] && cat "$table"
done
exit "$status"
