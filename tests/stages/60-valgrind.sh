#!/usr/bin/env bash
# The program under valgrind's memcheck on its main paths: no memory error,
# no leak of any kind, and no file left open at exit. Each run has its own
# copy of the program, no terminal (setsid) and standard input on a pipe.
set -euo pipefail
if ! command -v valgrind >/dev/null; then
  echo "valgrind is missing (package valgrind)"
  if [ "${CI:-}" = true ]; then
    exit 1
  fi
  echo "skipped"
  exit 0
fi
# The valgrind preset: the release build, but linked dynamically. memcheck
# sees the heap only through the C library's shared malloc, and reports
# false errors inside a static C library's start-up.
cmake --preset valgrind >/dev/null
cmake --build --preset valgrind --target matice -j "${MATICE_JOBS:-2}" >/dev/null
if ! ldd build-valgrind/matice >/dev/null 2>&1; then
  echo "build-valgrind/matice is not linked dynamically"
  exit 1
fi

root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
example="2 3
1 2 3
4 5 6
3 2
7 8
9 10
11 12
"
failures=0
runs=0

# run NAME STATUS INPUT FILE SETUP: the program's expected exit status, what
# it reads on standard input, the content of inputs/MATICE.TXT (none: no
# file), and a command run in the folder first.
run()
{
  local name=$1 expected=$2 input=$3 file=$4 setup=$5
  local folder=$work/$name
  mkdir -p "$folder/inputs" "$work/elsewhere"
  cp "$root/build-valgrind/matice" "$folder/"
  [ "$file" != none ] && printf '%s' "$file" >"$folder/inputs/MATICE.TXT"
  (cd "$folder" && eval "$setup")
  local status=0
  (cd "$work/elsewhere" && printf '%s' "$input" |
    setsid -w valgrind -q --log-file="$folder/valgrind.log" --error-exitcode=99 \
      --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
      --track-fds=yes "$folder/matice" >"$folder/stdout" 2>"$folder/stderr") || status=$?
  # Descriptors the program opened itself come with the stack that opened
  # them; those inherited from the shell say so.
  local opened
  opened=$(awk '/Open file descriptor/ { getline; if ($0 !~ /inherited from parent/) n++ }
    END { print n + 0 }' "$folder/valgrind.log")
  runs=$((runs + 1))
  if [ "$status" -eq "$expected" ] && [ "$opened" -eq 0 ] && ! grep -q 'ERROR SUMMARY: [1-9]' "$folder/valgrind.log"; then
    echo "ok    $name (status $status)"
  else
    echo "FAIL  $name: status $status, expected $expected; $opened files left open"
    cat "$folder/valgrind.log"
    failures=$((failures + 1))
  fi
}

existing='mkdir outputs && echo old >outputs/VYSLEDOK.TXT'
run new-file 0 '' "$example" ''
run overwrite 0 $'1\n' "$example" "$existing"
run append 0 $'2\n' "$example" "$existing"
run new-name 0 $'3\nnovy\n' "$example" "$existing"
run new-name-that-exists 0 $'3\nnovy\n2\n' "$example" "$existing && echo x >outputs/novy.txt"
run wrong-entries-then-append 0 $'x\n9\n2\n' "$example" "$existing"
run no-input-file 1 '' none ''
run not-conformable 1 '' $'2 3\n1 2 3\n4 5 6\n2 3\n' ''
run element-unread 1 '' $'2 2\n1 2\n3 x\n' ''
run count-too-large 1 '' $'25 3\n' ''
run input-ends-at-choice 1 '' "$example" "$existing"
run input-ends-at-name 1 $'3\n' "$example" "$existing"
run append-to-full-disk 1 $'2\n' "$example" 'mkdir outputs && ln -s /dev/full outputs/VYSLEDOK.TXT'
echo "valgrind: $((runs - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
