#!/usr/bin/env bash
# Static checks, each with zero findings, in this order:
#  1. the newest commit's message, as CONTRIBUTING.md asks;
#  2. clang-format (.clang-format): the layout of every C and C++ file;
#  3. the sources to check: the build trees are configured, and each C++
#     source is taken from the first tree's compile_commands.json that
#     compiles it (its "file" lines), so that the program for Linux and for
#     Windows, its tests, the fuzz targets and the micro-benchmarks are all
#     checked once, with their own flags; a source that no tree compiles is
#     named;
#  4. clang-tidy (.clang-tidy, and tests/.clang-tidy for the tests) on each
#     of them, for the Windows tree with mingw-w64's C++ headers;
#  5. cppcheck on each tree's compile_commands.json, kept to those sources
#     by its --file-filter.
# A missing tool is skipped, but fails under CI.
set -euo pipefail
# shellcheck source=tests/stages/lib/missing.sh
. "$(dirname "$0")/lib/missing.sh"
status=0
jobs=${MATICE_JOBS:-2}

have()
{
  if command -v "$1" >/dev/null; then
    return 0
  fi
  lacking "$1 is not installed" || status=1
  return 1
}

# The newest commit's message, as CONTRIBUTING.md asks: a subject of at most
# 72 characters that names its room, a blank line and a body.
if git rev-parse --git-dir >/dev/null 2>&1; then
  subject=$(git log -1 --format=%s)
  if ! grep -qE '^[A-Za-z0-9_./-]+(, [A-Za-z0-9_./-]+)*: [^ ]' <<<"$subject" ||
    [ "${#subject}" -gt 72 ] ||
    [ -z "$(git log -1 --format=%b | tr -d '[:space:]')" ] ||
    [ -n "$(git log -1 --format=%B | sed -n 2p)" ]; then
    echo "FAIL: the newest commit's message (see CONTRIBUTING.md): $subject"
    status=1
  else
    echo "ok: the newest commit's message"
  fi
fi

log=$(mktemp)
logs=$(mktemp -d)
trap 'rm -rf "$log" "$log".* "$logs"' EXIT

if have clang-format; then
  # Every C and C++ file of the repository, none of the build trees'.
  find . \( -path './build*' -o -path ./.git -o -path ./.cache \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
    LC_ALL=C sort -z >"$log.files"
  if xargs -0 clang-format --dry-run -Werror <"$log.files" >"$log" 2>&1; then
    echo "ok: clang-format, $(tr -cd '\0' <"$log.files" | wc -c) files"
  else
    cat "$log"
    echo "FAIL: clang-format: run clang-format -i on the files above"
    status=1
  fi
  rm -f "$log.files"
fi

run_tidy=false run_cppcheck=false
have clang-tidy && run_tidy=true
have cppcheck && run_cppcheck=true
if [ "$run_tidy" = false ] && [ "$run_cppcheck" = false ]; then
  exit "$status"
fi

# The trees of the presets the other stages build, configured only: their
# compile commands are all the checkers need. Each source is checked once,
# in the first tree that compiles it:
#   build          the program and its tests (release preset)
#   build-bench    the micro-benchmarks (bench preset)
#   build-windows  the Windows sources and their tests (windows preset)
#   build-fuzz     the fuzz targets, which only clang++ builds (fuzz preset)
# A tree whose tools are missing is left out; the sources that only it
# compiles are then named below.
mingw=x86_64-w64-mingw32-g++-posix
# configure TREE PRESET OPTIONS...: the options as the tree's stage gives them.
configure()
{
  local tree=$1 preset=$2
  shift 2
  cmake --preset "$preset" "$@" >"$logs/$tree.cmake" 2>&1 || { cat "$logs/$tree.cmake"; return 1; }
}
trees=(build)
configure build release -DMATICE_TESTS=ON &
pids=($!)
if [ -f /usr/include/benchmark/benchmark.h ]; then
  configure build-bench bench &
  pids+=($!)
  trees+=(build-bench)
fi
if command -v "$mingw" >/dev/null; then
  configure build-windows windows -DMATICE_TESTS=ON &
  pids+=($!)
  trees+=(build-windows)
fi
# The fuzz preset names its compiler; without it the tree is left out.
configure build-fuzz fuzz &
fuzz_pid=$!
for pid in "${pids[@]}"; do
  wait "$pid" || exit 1
done
if wait "$fuzz_pid"; then
  trees+=(build-fuzz)
fi

# Lines of "tree file", the file relative to the repository.
for tree in "${trees[@]}"; do
  sed -n "s|^  \"file\": \"$PWD/\(.*\)\",\{0,1\}\$|$tree \1|p" "$tree/compile_commands.json"
done | awk '$2 !~ /^build/ && !seen[$2]++' >"$log.checked"
# Every C++ source of the repository is checked, or named here.
find . \( -path './build*' -o -path ./.git -o -path ./.cache \) -prune -o \
  -type f -name '*.cpp' -print | sed 's|^\./||' | LC_ALL=C sort >"$log.all"
unchecked=$(cut -d' ' -f2 "$log.checked" | LC_ALL=C sort | comm -23 "$log.all" -)
if [ -n "$unchecked" ]; then
  lacking "not checked, no tree compiles them (GoogleTest, Google Benchmark, mingw-w64 or clang++ missing?):" ||
    status=1
  while IFS= read -r file; do
    echo "  $file"
  done <<<"$unchecked"
fi
count=$(wc -l <"$log.checked")

if [ "$run_tidy" = true ]; then
  # clang for mingw-w64's target finds the Windows headers but not the C++
  # library's, which the cross compiler names.
  {
    echo --extra-arg-before=--target=x86_64-w64-mingw32
    echo --extra-arg-before=-nostdinc++
    if command -v "$mingw" >/dev/null; then
      "$mingw" -x c++ -E -v /dev/null 2>&1 |
        sed -n '/^#include <\.\.\.>/,/^End of/s|^ \(.*/include/c++.*\)$|--extra-arg=-isystem\1|p'
    fi
  } >"$logs/windows.args"
  # shellcheck disable=SC2317 # xargs calls it
  tidy_one()
  {
    local tree=$1 file=$2 args=()
    [ "$tree" = build-windows ] && mapfile -t args <"$logs/windows.args"
    # The compile commands may be the GNU compiler's; clang need not know
    # every warning it is asked for.
    clang-tidy -p "$tree" --quiet --extra-arg=-Wno-unknown-warning-option "${args[@]}" \
      "$file" >"$logs/${file//\//_}.tidy" 2>&1
  }
  export -f tidy_one
  export logs
  # The tests take longest, so they start first.
  if sort -r -k 2 "$log.checked" | xargs -P "$jobs" -L 1 bash -c 'tidy_one "$@"' _; then
    echo "ok: clang-tidy, $count files"
  else
    cat "$logs"/*.tidy | grep -v ' warnings\{0,1\} generated\.$' || true
    echo "FAIL: clang-tidy"
    status=1
  fi
fi

if [ "$run_cppcheck" = true ]; then
  cppcheck_ok=true
  for tree in "${trees[@]}"; do
    filters=()
    while read -r _ file; do
      filters+=("--file-filter=$file")
    done < <(grep "^$tree " "$log.checked")
    [ "${#filters[@]}" -eq 0 ] && continue
    # useStlAlgorithm is left out everywhere: a plain loop over a fixed array
    # is how this procedural code reads, and std::any_of or std::accumulate
    # with a lambda would say the same less plainly. What the tests leave out
    # is listed, with reasons, in tests/cppcheck-suppressions.txt.
    options=(--library=googletest --suppress=useStlAlgorithm
      --suppressions-list=tests/cppcheck-suppressions.txt)
    [ "$tree" = build-windows ] && options+=(--library=windows --platform=win64)
    if ! cppcheck --project="$tree/compile_commands.json" "${filters[@]}" "${options[@]}" \
      --quiet --error-exitcode=1 --enable=warning,style,performance,portability \
      --inline-suppr -j "$jobs" >"$log" 2>&1; then
      cat "$log"
      cppcheck_ok=false
    fi
  done
  if [ "$cppcheck_ok" = true ]; then
    echo "ok: cppcheck, $count files"
  else
    echo "FAIL: cppcheck"
    status=1
  fi
fi

exit "$status"
