#!/usr/bin/env bash
# The Linux build, warnings as errors, and its unit and end-to-end tests.
set -euo pipefail
cmake -S . -B build -DMATICE_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build -j "${MATICE_JOBS:-2}"
ctest --test-dir build --no-tests=error --output-on-failure -j "${MATICE_JOBS:-2}"
