#!/usr/bin/env bash
# Whole runs of matice against the floor (bench/floor.c, the least a run can
# cost) and two peers (python3 + numpy, awk), on the example pair and on a
# 20 x 20 pair. Each contestant runs from a folder of its own with the same
# inputs/MATICE.TXT and no result file, so there is no menu; with standard
# input from /dev/null and no controlling terminal the final key wait
# returns at once.
#
# First the console text and the result file of every contestant are
# compared with the floor's. Then, for each: the user-space instructions
# (callgrind, children included), the wall time (hyperfine, as a ratio to
# the floor timed in the same calls) and the peak resident memory
# (/usr/bin/time -f %M, smallest of 5 runs). It ends with status 1 when
# matice misses one of its targets.
#
# Usage: bash bench/whole-run.sh [--compare] [path/to/matice]
#   Without a path it measures build/matice, built with the release preset.
#   --compare stops after the comparison of the outputs: no figures.
#   ROUNDS (default 20) and RUNS (default 50 a round) set how often matice
#   and the floor are timed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-20}
runs=${RUNS:-50}
python=/usr/bin/python3
compare_only=no
if [ "${1:-}" = --compare ]; then
  compare_only=yes
  shift
fi

tools=(gawk cc "$python")
[ "$compare_only" = yes ] || tools+=(valgrind hyperfine /usr/bin/time)
for tool in "${tools[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "whole-run: $tool is missing" >&2
    exit 2
  fi
done

if [ $# -ge 1 ]; then
  matice=$(realpath "$1")
else
  (cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release -j "$(nproc)" --target matice >/dev/null)
  matice=$root/build/matice
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -std=c11 -Wall -Wextra -Wpedantic -O2 -static -ffp-contract=off \
  "$root/bench/floor.c" -o "$work/floor"

# Timing runs stay on one processor, the last this shell may use.
pin=
if command -v taskset >/dev/null; then
  pin="taskset -c $("$python" -c 'import os; print(max(os.sched_getaffinity(0)))')"
fi

# No controlling terminal and nothing on standard input.
detached() {
  setsid -w "$@" </dev/null
}

# Lays out folder $1 for contestant $2 with input file $3; prints the
# command that runs it.
lay_out() {
  local dir=$1 who=$2 input=$3
  mkdir -p "$dir/inputs"
  cp "$input" "$dir/inputs/MATICE.TXT"
  case $who in
  matice) cp "$matice" "$dir/matice" && echo "$dir/matice" ;;
  floor) cp "$work/floor" "$dir/floor" && echo "$dir/floor" ;;
  numpy) cp "$root/bench/peer.py" "$dir/peer.py" && echo "$python $dir/peer.py" ;;
  awk) cp "$root/bench/peer.awk" "$dir/peer.awk" && echo "gawk -v folder=$dir -f $dir/peer.awk" ;;
  esac
}

contestants=(matice floor numpy awk)
declare -A command
summary=$work/summary.tsv
: >"$summary"

for pair in example pair20; do
  case $pair in
  example) input=$root/example/MATICE.TXT ;;
  pair20) input=$root/bench/pair20.txt ;;
  esac
  for who in "${contestants[@]}"; do
    command[$who]=$(lay_out "$work/$pair/$who" "$who" "$input")
  done

  # Same bytes on the console and in the file, and a clean exit.
  for who in "${contestants[@]}"; do
    dir=$work/$pair/$who
    rm -rf "$dir/outputs"
    # shellcheck disable=SC2086
    if ! detached ${command[$who]} >"$work/$pair/$who.out" 2>"$work/$pair/$who.err"; then
      echo "whole-run: $who failed on $pair" >&2
      cat "$work/$pair/$who.err" >&2
      exit 1
    fi
    if [ -s "$work/$pair/$who.err" ]; then
      echo "whole-run: $who wrote to standard error on $pair" >&2
      exit 1
    fi
    cp "$dir/outputs/VYSLEDOK.TXT" "$work/$pair/$who.txt"
  done
  for who in matice numpy awk; do
    if ! cmp -s "$work/$pair/$who.out" "$work/$pair/floor.out" ||
      ! cmp -s "$work/$pair/$who.txt" "$work/$pair/floor.txt"; then
      echo "whole-run: $who and the floor differ on $pair" >&2
      diff "$work/$pair/floor.out" "$work/$pair/$who.out" >&2 || true
      exit 1
    fi
  done
  echo "$pair: console text and result file identical for ${contestants[*]}"
  [ "$compare_only" = yes ] && continue

  # Instructions: the callgrind totals of the process and any children.
  for who in "${contestants[@]}"; do
    dir=$work/$pair/$who
    rm -rf "$dir/outputs" "$work/cg"
    mkdir "$work/cg"
    # shellcheck disable=SC2086
    detached valgrind --tool=callgrind --trace-children=yes \
      --callgrind-out-file="$work/cg/out.%p" ${command[$who]} >/dev/null 2>"$work/cg/log"
    total=0
    for out in "$work"/cg/out.*; do
      n=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out")
      total=$((total + ${n:-0}))
    done
    echo -e "$pair\t$who\tinstructions\t$total" >>"$summary"
    if [ "$who" = matice ]; then
      cp "$work"/cg/out.* "$work/$pair/callgrind.matice" 2>/dev/null || true
    fi
  done

  # Peak resident memory in KiB: the smallest of 5 runs.
  for who in "${contestants[@]}"; do
    dir=$work/$pair/$who
    best=
    for _ in 1 2 3 4 5; do
      rm -rf "$dir/outputs"
      # shellcheck disable=SC2086
      detached /usr/bin/time -f %M -o "$work/rss" ${command[$who]} >/dev/null
      kib=$(tail -n 1 "$work/rss")
      if [ -z "$best" ] || [ "$kib" -lt "$best" ]; then best=$kib; fi
    done
    echo -e "$pair\t$who\trss\t$best" >>"$summary"
  done

  # Wall time. hyperfine times one command's runs after the other's, so
  # drift on a busy machine lands on one side; the runs are therefore cut
  # into rounds, each one hyperfine call with the floor, the order swapped
  # from round to round, all on one processor. A round's ratio is the
  # median of its runs over the floor's median; the figure kept is the
  # median of the rounds' ratios. matice gets many rounds, the slow peers
  # a few.
  time_rounds() {
    local name=$1 rounds=$2 count=$3
    shift 3
    local round args who order
    for round in $(seq "$rounds"); do
      order=("$@")
      if [ $((round % 2)) -eq 0 ]; then
        order=()
        for who in "$@"; do order=("$who" "${order[@]}"); done
      fi
      args=()
      for who in "${order[@]}"; do
        args+=(--command-name "$who" "${command[$who]}")
      done
      # shellcheck disable=SC2086
      detached $pin hyperfine -N --style none --warmup 10 --runs "$count" \
        --prepare "rm -rf $work/$pair/matice/outputs $work/$pair/floor/outputs $work/$pair/numpy/outputs $work/$pair/awk/outputs" \
        --export-json "$work/$pair/$name.$round.json" "${args[@]}" \
        >/dev/null 2>"$work/hyperfine.log" || {
        cat "$work/hyperfine.log" >&2
        exit 1
      }
    done
    "$python" - "$pair" "$work/$pair/$name".*.json >>"$summary" <<'PY'
import collections, json, statistics, sys
ratios, times = collections.defaultdict(list), collections.defaultdict(list)
for path in sys.argv[2:]:
    results = {r["command"]: r["times"] for r in json.load(open(path))["results"]}
    floor = statistics.median(results["floor"])
    for who, runs in results.items():
        ratios[who].append(statistics.median(runs) / floor)
        times[who] += runs
for who in ratios:
    print("%s\t%s\twall_ms\t%.3f" % (sys.argv[1], who, 1000 * statistics.median(times[who])))
    print("%s\t%s\twall_ratio\t%.3f" % (sys.argv[1], who, statistics.median(ratios[who])))
PY
  }
  time_rounds near "$rounds" "$runs" floor matice
  time_rounds peers 3 10 floor numpy awk
done

[ "$compare_only" = yes ] && exit 0

# The table, and the targets for matice.
"$python" - "$summary" <<'PY'
import collections, sys
rows = collections.defaultdict(dict)
for line in open(sys.argv[1]):
    pair, who, what, value = line.rstrip("\n").split("\t")
    # The floor is timed twice; the row keeps the figures from matice's call.
    if who == "floor" and what.startswith("wall") and what in rows[(pair, who)]:
        continue
    rows[(pair, who)][what] = float(value)

targets = {"example": 1.5, "pair20": 1.1}
failed = False
print()
print("%-8s %-7s %12s %7s %9s %7s %9s %7s" %
      ("pair", "who", "instr", "x floor", "wall ms", "x floor", "RSS KiB", "x floor"))
for pair in ("example", "pair20"):
    floor = rows[(pair, "floor")]
    for who in ("matice", "floor", "numpy", "awk"):
        r = rows[(pair, who)]
        print("%-8s %-7s %12d %7.2f %9.3f %7.2f %9d %7.2f" %
              (pair, who, r["instructions"], r["instructions"] / floor["instructions"],
               r["wall_ms"], r["wall_ratio"], r["rss"], r["rss"] / floor["rss"]))
print()
for pair in ("example", "pair20"):
    r, floor = rows[(pair, "matice")], rows[(pair, "floor")]
    checks = [("instructions", r["instructions"] / floor["instructions"], targets[pair]),
              ("wall time", r["wall_ratio"], 1.2),
              ("peak RSS", r["rss"] / floor["rss"], 1.6)]
    for what, ratio, target in checks:
        ok = ratio <= target
        failed |= not ok
        print("target %-7s %-12s %.3f x floor, at most %.1f: %s" %
              (pair, what, ratio, target, "met" if ok else "MISSED"))
sys.exit(1 if failed else 0)
PY
