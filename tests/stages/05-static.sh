#!/usr/bin/env bash
# Static checks, each with zero findings: the layout of every C and C++
# file (clang-format, .clang-format), clang-tidy (.clang-tidy) and cppcheck
# over the program's sources. A missing tool is skipped, but fails under CI.
set -euo pipefail
status=0

have()
{
  if command -v "$1" >/dev/null; then
    return 0
  fi
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1 is not installed"
    status=1
  else
    echo "skipped: $1 is not installed"
  fi
  return 1
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT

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

# The program's own tree, configured only: the compile commands are all the
# checkers need.
tidy_tree=build-tidy
if command -v clang-tidy >/dev/null || command -v cppcheck >/dev/null; then
  cmake -S . -B "$tidy_tree" -DMATICE_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$log" 2>&1 ||
    { cat "$log"; exit 1; }
  sources=()
  while IFS= read -r file; do
    sources+=("$file")
  done < <(sed -n 's/^  "file": "\(.*\)",\{0,1\}$/\1/p' "$tidy_tree/compile_commands.json")
  if [ "${#sources[@]}" -eq 0 ]; then
    echo "FAIL: $tidy_tree/compile_commands.json names no source"
    exit 1
  fi
fi

if have clang-tidy; then
  # The compile commands may be the GNU compiler's; clang need not know
  # every warning it is asked for.
  if printf '%s\0' "${sources[@]}" |
    xargs -0 -n 1 -P "${MATICE_JOBS:-2}" clang-tidy -p "$tidy_tree" --quiet \
      --extra-arg=-Wno-unknown-warning-option >"$log" 2>&1; then
    echo "ok: clang-tidy, ${#sources[@]} files"
  else
    grep -v ' warnings\{0,1\} generated\.$' "$log" || true
    echo "FAIL: clang-tidy"
    status=1
  fi
fi

if have cppcheck; then
  if cppcheck --project="$tidy_tree/compile_commands.json" --quiet --error-exitcode=1 \
    --enable=warning,style,performance,portability --inline-suppr \
    -j "${MATICE_JOBS:-2}" >"$log" 2>&1; then
    echo "ok: cppcheck, ${#sources[@]} files"
  else
    cat "$log"
    echo "FAIL: cppcheck"
    status=1
  fi
fi

exit "$status"
