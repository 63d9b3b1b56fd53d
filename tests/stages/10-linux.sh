#!/usr/bin/env bash
# The Linux build (the release preset, warnings as errors) and its unit and
# end-to-end tests.
set -euo pipefail
cmake --preset release -DMATICE_TESTS=ON
cmake --build --preset release -j "${MATICE_JOBS:-2}"
ctest --preset release --no-tests=error -LE loops -j "${MATICE_JOBS:-2}"
