#!/usr/bin/env bash
# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cmake --preset sanitize
cmake --build --preset sanitize -j "${MATICE_JOBS:-2}"
ctest --preset sanitize -LE loops -j "${MATICE_JOBS:-2}"
