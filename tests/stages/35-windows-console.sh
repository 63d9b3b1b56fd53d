#!/usr/bin/env bash
# The Windows build in a real console: matice.exe under wine with a
# pseudo-terminal as its console, the menu, the names and the final key
# typed there, and the rendered screen compared (tests/e2e/console.py).
set -euo pipefail

packages="g++-mingw-w64-x86-64-posix wine64 googletest libgtest-dev python3-pyte"
# shellcheck source=tests/stages/lib/cross.sh
. "$(dirname "$0")/lib/cross.sh"
# Debian's pyte is for Debian's own python.
python=/usr/bin/python3

have_tools()
{
  command -v "$compiler" >/dev/null && [ -x "$wine" ] && [ -x "$wineserver" ] &&
    [ -f /usr/src/googletest/CMakeLists.txt ] && [ -f /usr/include/gtest/gtest.h ] && [ -x "$python" ] &&
    "$python" -c 'import pyte' 2>/dev/null
}
need_tools "the Windows console stage needs the mingw-w64 cross compiler, wine64, GoogleTest and python3-pyte for $python" \
  "$packages"

# The Windows tree of the Windows stage; only the executable and the helpers
# of the console cases are needed here.
start=$(now)
cmake --preset windows >/dev/null
cmake --build --preset windows -j "${MATICE_JOBS:-2}" --target matice hold_file without_processed_input
# The expected texts, as the end-to-end tests have them, from the Linux tree.
cmake --preset release -DMATICE_TESTS=ON >/dev/null
cmake --build --preset release -j "${MATICE_JOBS:-2}" --target print_texts
echo "build: $(since "$start")"

start_wine matice-console

start=$(now)
status=0
timeout 600 "$python" tests/e2e/console.py build-windows/matice.exe build/tests/print_texts \
  </dev/null || status=$?
echo "console cases: $(since "$start")"
exit "$status"
