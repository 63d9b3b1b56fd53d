#!/usr/bin/env bash
# The Windows build, cross-compiled with mingw-w64, its unit tests and the
# end-to-end table under wine, in a private wine prefix made for this run.
set -euo pipefail

packages="g++-mingw-w64-x86-64-posix wine64 googletest"
objdump=x86_64-w64-mingw32-objdump
# shellcheck source=tests/stages/lib/cross.sh
. "$(dirname "$0")/lib/cross.sh"

have_tools()
{
  command -v "$compiler" >/dev/null && command -v "$objdump" >/dev/null &&
    [ -x "$wine" ] && [ -x "$wineserver" ] && [ -f /usr/src/googletest/CMakeLists.txt ]
}
need_tools "the Windows stage needs the mingw-w64 cross compiler, wine64 and the GoogleTest sources" \
  "$packages"

start=$(now)
cmake --preset windows -DMATICE_TESTS=ON
cmake --build --preset windows -j "${MATICE_JOBS:-2}"
echo "build: $(since "$start")"

# The .exe must run on a bare Windows: it may import the system's DLLs only.
imports=$("$objdump" -p build-windows/matice.exe | sed -n 's/^[[:space:]]*DLL Name: //p' |
  sort | tr '\n' ' ')
if [ "$imports" != "KERNEL32.dll msvcrt.dll " ]; then
  echo "FAILED: matice.exe imports $imports; expected only KERNEL32.dll and msvcrt.dll" >&2
  exit 1
fi
echo "imports: $imports"
if [ ! -f build-windows/inputs/MATICE.TXT ]; then
  echo "FAILED: the build left no build-windows/inputs/MATICE.TXT" >&2
  exit 1
fi

start_wine matice-wine

# wine sends COM1, and AUX with it, to the machine's first serial port. The
# tests give such names, so COM1 of this prefix leads to /dev/null before any
# test runs: the registry entry, then the server restarted and the prefix
# booted again, which makes the link.
start=$(now)
if ! "$wine" reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d /dev/null /f \
  </dev/null >/dev/null 2>>"$WINEPREFIX.log" ||
  ! "$wineserver" -k >/dev/null 2>>"$WINEPREFIX.log" || ! "$wineserver" -w 2>>"$WINEPREFIX.log" ||
  ! "$wineserver" -p30 </dev/null >/dev/null 2>>"$WINEPREFIX.log" ||
  ! "$wine" wineboot </dev/null >/dev/null 2>>"$WINEPREFIX.log" ||
  [ "$(readlink "$WINEPREFIX/dosdevices/com1")" != /dev/null ]; then
  cat "$WINEPREFIX.log" >&2
  rm -f "$WINEPREFIX.log"
  echo "FAILED: COM1 of the wine prefix does not lead to /dev/null" \
    "($(readlink "$WINEPREFIX/dosdevices/com1" || echo no link))" >&2
  exit 1
fi
rm -f "$WINEPREFIX.log"
echo "COM1 to /dev/null: $(since "$start")"

# A skipped test passes in CTest: its name is in the list of tests that
# did not run, with "(Skipped)". skipped LOG prints the skipped tests' names.
skipped()
{
  sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1"
}
log=$WINEPREFIX.ctest.log
trap 'stop_wine; rm -f "$log"' EXIT

# Standard input is no terminal, so the final key returns at once. Every
# unit test must run under wine.
start=$(now)
ctest --preset windows -j "${MATICE_JOBS:-2}" </dev/null | tee "$log"
if [ -n "$(skipped "$log")" ]; then
  echo "FAILED: unit tests skipped under wine: $(skipped "$log" | tr '\n' ' ')" >&2
  exit 1
fi
echo "unit tests under wine: $(since "$start")"

# The end-to-end table, run by the native harness against matice.exe under
# wine, with Windows line ends; the Windows-only cases run here too, one of
# them with hold_file.exe holding the result file.
start=$(now)
cmake --preset release -DMATICE_TESTS=ON >/dev/null
cmake --build --preset release -j "${MATICE_JOBS:-2}" --target e2e_tests
MATICE_EXE=$PWD/build-windows/matice.exe MATICE_EMULATOR=$wine MATICE_LINE_END=crlf \
  MATICE_HOLD_FILE=$PWD/build-windows/tests/hold_file.exe \
  ctest --test-dir build -L e2e --no-tests=error --output-on-failure -j "${MATICE_JOBS:-2}" \
  </dev/null | tee "$log"
# The Windows-only tests (suites Windows and WindowsSave) must all have run;
# the Linux-only ones skip under wine by design and are not counted.
windows_tests=$(ctest --test-dir build -L e2e -N |
  sed -n 's/^ *Test *#[0-9]*: \(Windows[A-Za-z]*\..*\)$/\1/p')
if [ -z "$windows_tests" ]; then
  echo "FAILED: the end-to-end tests hold no Windows-only test" >&2
  exit 1
fi
not_run=$(skipped "$log" | grep -E '^Windows[A-Za-z]*\.' || true)
if [ -n "$not_run" ]; then
  echo "FAILED: Windows-only tests skipped under wine: $(echo "$not_run" | tr '\n' ' ')" >&2
  exit 1
fi
echo "Windows-only tests run: $(echo "$windows_tests" | wc -l)"
echo "end-to-end tests under wine: $(since "$start")"
