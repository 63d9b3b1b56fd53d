#!/usr/bin/env bash
# Runs every test: each script in tests/stages, in the order of their names.
# Under CI (CI=true) a stage whose tools are missing fails instead of skipping.
set -euo pipefail
cd "$(dirname "$0")/.."
export MATICE_ROOT=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
export MATICE_JOBS=$jobs
status=0
failed=()
for stage in tests/stages/*.sh; do
  echo "=== stage $(basename "$stage" .sh)"
  if bash "$stage"; then
    echo "=== stage $(basename "$stage" .sh): ok"
  else
    echo "=== stage $(basename "$stage" .sh): FAILED"
    failed+=("$(basename "$stage" .sh)")
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "failed stages: ${failed[*]}"
fi
exit "$status"
