#!/usr/bin/env bash
# The end-to-end cases under valgrind's memcheck: the harness runs the
# program with valgrind as its prefix, so each case of the table, the runs
# around it and the faults is also a check for memory errors (status 99),
# leaks of any kind and files left open at exit (valgrind names them on
# standard error, which every case compares).
set -euo pipefail
# shellcheck source=tests/stages/lib/missing.sh
. "$(dirname "$0")/lib/missing.sh"
if ! command -v valgrind >/dev/null; then
  lacking "valgrind is missing (package valgrind)"
  exit
fi
# The valgrind preset: the release build, but linked dynamically. memcheck
# sees the heap only through the C library's shared malloc, and reports
# false errors inside a static C library's start-up.
cmake --preset valgrind >/dev/null
cmake --build --preset valgrind --target matice e2e_tests -j "${MATICE_JOBS:-2}" >/dev/null
if ! ldd build-valgrind/matice >/dev/null 2>&1; then
  echo "build-valgrind/matice is not linked dynamically"
  exit 1
fi
MATICE_EMULATOR="$(command -v valgrind) -q --vgdb=no --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
--errors-for-leak-kinds=all --track-fds=yes" \
  ctest --test-dir build-valgrind -L e2e -R '^(Table/|ProgramRuns\.|Faults\.)' --no-tests=error \
  --output-on-failure -j "${MATICE_JOBS:-2}" </dev/null
