#!/usr/bin/env bash
# The Windows build in a real console: matice.exe under wine with a
# pseudo-terminal as its console, the menu, the names and the final key
# typed there, and the rendered screen compared (tests/e2e/console.py).
set -euo pipefail

packages="g++-mingw-w64-x86-64-posix wine64 googletest python3-pyte"
compiler=x86_64-w64-mingw32-g++-posix
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
# Debian's pyte is for Debian's own python.
python=/usr/bin/python3

have_tools()
{
  command -v "$compiler" >/dev/null && [ -x "$wine" ] && [ -x "$wineserver" ] &&
    [ -f /usr/src/googletest/CMakeLists.txt ] && [ -x "$python" ] &&
    "$python" -c 'import pyte' 2>/dev/null
}

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

if ! have_tools && [ "$(id -u)" = 0 ] && [ -r /etc/debian_version ] &&
  command -v apt-get >/dev/null; then
  echo "installing $packages"
  export DEBIAN_FRONTEND=noninteractive
  # shellcheck disable=SC2086
  apt-get install -y --no-install-recommends $packages ||
    { apt-get update && apt-get install -y --no-install-recommends $packages; }
fi
if ! have_tools; then
  message="the Windows console stage needs the mingw-w64 cross compiler, wine64, the GoogleTest sources and python3-pyte for $python (on Debian: apt-get install $packages)"
  if [ "${CI:-}" = true ]; then
    echo "error: $message" >&2
    exit 1
  fi
  echo "skipped: $message"
  exit 0
fi

# The Windows tree of the Windows stage, configured as there; only the
# executable is needed here.
start=$(now)
cmake -S . -B build-windows --toolchain cmake/mingw-w64.cmake -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  >/dev/null
cmake --build build-windows -j "${MATICE_JOBS:-2}" --target matice
echo "build: $(since "$start")"

case "$(locale charmap 2>/dev/null)" in
UTF-8 | utf8) ;;
*) export LC_ALL=C.UTF-8 ;;
esac
export WINEDEBUG=-all

# A prefix of our own, booted with its standard handles away from ours, and
# its server stopped at the end whatever happens.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/matice-console.XXXXXX")
export WINEPREFIX
stop_wine()
{
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX" "$WINEPREFIX.log"
}
trap stop_wine EXIT
trap 'exit 1' INT TERM HUP

start=$(now)
if ! "$wineserver" -p30 </dev/null >/dev/null 2>"$WINEPREFIX.log" ||
  ! timeout 120 "$wine" wineboot -i </dev/null >/dev/null 2>>"$WINEPREFIX.log"; then
  cat "$WINEPREFIX.log" >&2
  echo "FAILED: the wine prefix $WINEPREFIX could not be made" >&2
  exit 1
fi
echo "wine prefix: $(since "$start")"

start=$(now)
status=0
timeout 600 "$python" tests/e2e/console.py build-windows/matice.exe </dev/null || status=$?
echo "console cases: $(since "$start")"
exit "$status"
