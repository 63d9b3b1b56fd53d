#!/usr/bin/env bash
# The benchmarks build and run: the bench preset's release build is static,
# matice, the floor and both peers give the same console text and result
# file, and the micro-benchmarks run. No figure is judged here: timing is no
# test, and bench/README.md says how to take and read the ratios.
set -euo pipefail
# shellcheck source=tests/stages/lib/missing.sh
. "$(dirname "$0")/lib/missing.sh"
missing=()
for tool in gawk cc /usr/bin/python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ -x /usr/bin/python3 ] && ! /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  missing+=(python3-numpy)
fi
[ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
if [ ${#missing[@]} -gt 0 ]; then
  lacking "the bench smoke needs ${missing[*]}"
  exit
fi
cmake --preset bench >/dev/null
cmake --build --preset bench -j "${MATICE_JOBS:-2}" >/dev/null
if ldd build-bench/matice >/dev/null 2>&1; then
  echo "bench smoke: build-bench/matice is linked dynamically" >&2
  exit 1
fi
bash bench/whole-run.sh --compare build-bench/matice

# A number of 200 MB is refused at A(1,1) after its first 4,096 bytes: in
# the memory of the example's run (as GNU time measures the peak, within
# 1 MiB) and well under a second. A reader that kept the word took its size;
# one that read it to its end without keeping it took 0.37 s where the
# reader takes 0.01 s at most. The file is made here, not kept.
word=$(mktemp -d)
trap 'rm -rf "$word"' EXIT
# run_in DIR: matice from DIR with this standard input as its MATICE.TXT,
# itself with no terminal and nothing on standard input; its console text
# in DIR/out, "KiB seconds status" in DIR/time.
run_in()
{
  local dir=$1
  mkdir -p "$dir/inputs"
  cp build-bench/matice "$dir/matice"
  cat >"$dir/inputs/MATICE.TXT"
  local status=0
  setsid -w /usr/bin/time -f '%M %e' -o "$dir/time" "$dir/matice" </dev/null >"$dir/out" || status=$?
  echo "$(tail -n 1 "$dir/time") $status" >"$dir/time"
}
run_in "$word/example" <example/MATICE.TXT
{
  printf '1 1 '
  head -c 200000000 /dev/zero | tr '\0' 7
  printf ' 1 1 2\n'
} | run_in "$word/long"
read -r example_kib _ _ <"$word/example/time"
read -r long_kib long_seconds long_status <"$word/long/time"
refused='Subor MATICE.TXT: prvok A(1,1) sa nepodarilo precitat.'
if [ "$long_status" != 1 ] || [ "$(tail -n 1 "$word/long/out")" != "$refused" ]; then
  echo "bench smoke: a word of 200 MB was not refused at A(1,1) (status $long_status):" >&2
  tail -n 3 "$word/long/out" >&2
  exit 1
fi
if [ "$long_kib" -gt $((example_kib + 1024)) ] ||
  ! awk -v s="$long_seconds" 'BEGIN { exit !(s < 0.25) }'; then
  echo "bench smoke: a word of 200 MB took $long_kib KiB and $long_seconds s;" \
    "the example $example_kib KiB" >&2
  exit 1
fi
echo "a word of 200 MB: refused at A(1,1) in $long_seconds s and $long_kib KiB" \
  "(the example $example_kib KiB)"
# One short pass of each micro-benchmark; their figures stay in the log.
log=build-bench/micro.log
build-bench/bench/micro --benchmark_min_time=0.01 >"$log" 2>&1 || { cat "$log"; exit 1; }
# A benchmark ran when its line shows its times; one that failed shows
# "ERROR OCCURRED" there instead.
for benchmark in read_pair_20 multiply_20 compose_report_20; do
  grep -Eq "^$benchmark +[0-9.]+ [a-z]+ +[0-9.]+ [a-z]+ +[0-9]+" "$log" ||
    { cat "$log"; echo "bench smoke: $benchmark did not run" >&2; exit 1; }
done
echo "micro-benchmarks: read_pair_20, multiply_20 and compose_report_20 run"
