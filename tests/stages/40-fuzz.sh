#!/usr/bin/env bash
# The input reader and the dialogue's reading of typed bytes under libFuzzer
# for a bounded time (MATICE_FUZZ_SECONDS, 120 by default, shared by the two
# targets). Any crash, broken property, leak, timeout or excess of memory
# fails the stage; tests/fuzz/README.md tells how to run it longer.
set -euo pipefail
# shellcheck source=tests/stages/lib/missing.sh
. "$(dirname "$0")/lib/missing.sh"
seconds=${MATICE_FUZZ_SECONDS:-120}
jobs=${MATICE_JOBS:-2}
[ "$jobs" -gt 8 ] && jobs=8

# The fuzz preset names the compiler. clang alone is not enough: the
# fuzzer's runtime comes in its own package.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
needs="clang++ with the libFuzzer runtime (packages clang libclang-rt-14-dev)"
if ! cmake --preset fuzz >"$probe/cmake" 2>&1; then
  cat "$probe/cmake"
  lacking "$needs"
  exit
fi
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build-fuzz/CMakeCache.txt)
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' |
  "$cxx" -x c++ -fsanitize=fuzzer,address,undefined - -o "$probe/probe" 2>"$probe/error"; then
  cat "$probe/error"
  lacking "$needs"
  exit
fi

cmake --build --preset fuzz --target read_pair_fuzz typed_input_fuzz -j "$jobs"

# The options of every fuzzing run, from their one place.
mapfile -t options < <(grep '^-' tests/fuzz/libfuzzer.options)

# Each target fuzzes for its share of the time. It adds what it finds to a
# working corpus; the seeds stay as they are.
fuzz()
{
  local target=$1 seeds=$2 corpus=$3 findings=$4 seconds=$5
  local fuzzer=build-fuzz/tests/fuzz/$target log=build-fuzz/$target.log status=0
  mkdir -p "$corpus"
  rm -rf "$findings"
  mkdir -p "$findings"
  cp "$seeds"/* "$corpus"/
  "$fuzzer" -fork="$jobs" -max_total_time="$seconds" "${options[@]}" \
    -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
    -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1 || status=$?
  echo "$target: $(grep -E '^#[0-9]+: ' "$log" | tail -1 || true)"
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    tail -40 "$log"
    echo "fuzzing $target failed (status $status); inputs kept in $findings:"
    ls -l "$findings"
    return 1
  fi
  # One pass over the whole corpus gives the coverage in plain edges.
  "$fuzzer" -runs=0 "$corpus" 2>&1 | grep -E 'INITED|Loaded 1 module' || true
}

second=$((seconds / 2 > 0 ? seconds / 2 : 1))
first=$((seconds - second > 0 ? seconds - second : 1))
status=0
fuzz read_pair_fuzz tests/fuzz/corpus build-fuzz/corpus build-fuzz/findings "$first" || status=1
fuzz typed_input_fuzz tests/fuzz/typed_corpus build-fuzz/typed_corpus build-fuzz/typed_findings \
  "$second" || status=1
exit "$status"
