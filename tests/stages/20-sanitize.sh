#!/usr/bin/env bash
# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DMATICE_SANITIZE=ON -DMATICE_TESTS=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build-sanitize -j "${MATICE_JOBS:-2}"
ctest --test-dir build-sanitize --no-tests=error --output-on-failure -j "${MATICE_JOBS:-2}"
