#!/usr/bin/env bash
# The Linux build for arm64, cross-compiled with g++-aarch64-linux-gnu: a
# static executable, its unit tests and the end-to-end tests under
# qemu-aarch64-static, which the harness puts before the program
# (MATICE_EMULATOR). The same bytes as on x86-64, product rounding included,
# show that the build keeps every step of the product rounding on its own
# where GCC would fuse multiply-adds; only the NaN's sign is the processor's.
set -euo pipefail

packages="g++-aarch64-linux-gnu qemu-user-static googletest"
qemu=qemu-aarch64-static
# shellcheck source=tests/stages/lib/cross.sh
. "$(dirname "$0")/lib/cross.sh"

have_tools()
{
  command -v aarch64-linux-gnu-g++ >/dev/null && command -v "$qemu" >/dev/null &&
    command -v readelf >/dev/null && [ -f /usr/src/googletest/CMakeLists.txt ]
}
need_tools "the arm64 stage needs the arm64 cross compiler, qemu-user and the GoogleTest sources" \
  "$packages"

start=$(now)
cmake --preset arm64 -DMATICE_TESTS=ON
cmake --build --preset arm64 -j "${MATICE_JOBS:-2}"
echo "build: $(since "$start")"

# What a Raspberry Pi runs: an arm64 executable that needs no library.
header=$(readelf -hlW build-arm64/matice)
if ! grep -q 'Machine:[[:space:]]*AArch64' <<<"$header" || grep -q 'INTERP' <<<"$header"; then
  echo "FAILED: build-arm64/matice is not a static arm64 executable:" >&2
  file build-arm64/matice >&2 || true
  exit 1
fi

start=$(now)
ctest --preset arm64 -j "${MATICE_JOBS:-2}" </dev/null
echo "unit tests under qemu: $(since "$start")"

# The end-to-end tests, run by the native harness against the arm64
# executable under qemu; those that trace system calls skip under a prefix.
start=$(now)
cmake --preset release -DMATICE_TESTS=ON >/dev/null
cmake --build --preset release -j "${MATICE_JOBS:-2}" --target e2e_tests
MATICE_EXE=$PWD/build-arm64/matice MATICE_EMULATOR=$(command -v "$qemu") \
  ctest --test-dir build -L e2e --no-tests=error --output-on-failure -j "${MATICE_JOBS:-2}" </dev/null
echo "end-to-end tests under qemu: $(since "$start")"
