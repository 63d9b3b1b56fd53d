# Sourced by the stages that cross build: the tools they need, installing
# them when missing, and for those that run matice.exe under wine, a wine
# prefix of their own.

compiler=x86_64-w64-mingw32-g++-posix
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# shellcheck source=tests/stages/lib/missing.sh
. "$(dirname "${BASH_SOURCE[0]}")/missing.sh"

# need_tools WHAT PACKAGES: when the caller's have_tools fails, installs
# PACKAGES as root on Debian; if they are still missing, the stage skips,
# or fails under CI.
need_tools()
{
  local what=$1 packages=$2
  if ! have_tools && [ "$(id -u)" = 0 ] && [ -r /etc/debian_version ] &&
    command -v apt-get >/dev/null; then
    echo "installing $packages"
    export DEBIAN_FRONTEND=noninteractive
    # shellcheck disable=SC2086
    apt-get install -y --no-install-recommends $packages ||
      { apt-get update && apt-get install -y --no-install-recommends $packages; }
  fi
  if ! have_tools; then
    lacking "$what (on Debian: apt-get install $packages)"
    exit
  fi
}

# start_wine NAME: a new prefix of our own in WINEPREFIX, its server stopped
# and the prefix removed at the end, never anyone else's. The server gets a
# finite linger and the prefix is booted with standard input and output away
# from ours: wine's system processes inherit them, and CTest would wait for
# them to close. wine names Unix files through the locale's character set,
# so a folder such as Kováč needs a UTF-8 one, and takes its code pages from
# the locale's country: 852 under sk_SK.UTF-8, 437 under C.UTF-8. The tests
# expect 437, so C.UTF-8 it is, whatever the machine's locale.
start_wine()
{
  export LC_ALL=C.UTF-8
  export WINEDEBUG=-all
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  export WINEPREFIX
  trap stop_wine EXIT
  trap 'exit 1' INT TERM HUP
  local start
  start=$(now)
  if ! "$wineserver" -p30 </dev/null >/dev/null 2>"$WINEPREFIX.log" ||
    ! timeout 120 "$wine" wineboot -i </dev/null >/dev/null 2>>"$WINEPREFIX.log"; then
    cat "$WINEPREFIX.log" >&2
    echo "FAILED: the wine prefix $WINEPREFIX could not be made" >&2
    exit 1
  fi
  echo "wine prefix: $(since "$start")"
}

stop_wine()
{
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX" "$WINEPREFIX.log"
}
