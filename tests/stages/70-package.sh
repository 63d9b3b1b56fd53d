#!/usr/bin/env bash
# What a user gets. The archives a user downloads: each is built with CPack,
# unpacked into a fresh folder and run from another folder with no terminal,
# as a user's first run. The Linux archive from build/, the arm64 one from
# build-arm64/ under qemu; the Windows one from build-windows/ under wine,
# when the cross toolchain file is there. Their
# README.txt, the README's first command, and the first build of a user
# who has no GoogleTest. Two clean builds of the commit, which must give the
# same bytes.
set -euo pipefail
# shellcheck source=tests/stages/lib/cross.sh
. "$(dirname "$0")/lib/cross.sh"
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail()
{
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# missing TOOLS PART: a failure under CI; elsewhere PART is skipped.
missing()
{
  lacking "$2, for want of $1" || failures=$((failures + 1))
}

# The files of a portable folder, relative to it, one a line.
listing()
{
  (cd "$1" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort)
}

# Checks a portable folder laid out by install or by unpacking.
check_folder()
{
  local folder=$1 exe=$2
  local expected
  expected=$(printf '%s\n' README.txt "$exe" inputs inputs/MATICE.TXT | LC_ALL=C sort)
  if [ "$(listing "$folder")" != "$expected" ]; then
    fail "$folder holds other files than the portable folder:"
    listing "$folder"
  fi
  if [ "$exe" = matice.exe ]; then
    # Notepad's form: CR LF line ends, and a byte order mark before README.txt.
    sed 's/$/\r/' "$root/example/MATICE.TXT" >"$work/MATICE.crlf"
    cmp -s "$folder/inputs/MATICE.TXT" "$work/MATICE.crlf" ||
      fail "$folder/inputs/MATICE.TXT is not the example pair with CR LF"
    { printf '\357\273\277' && sed 's/$/\r/' "$root/package/README.txt"; } >"$work/README.crlf"
    cmp -s "$folder/README.txt" "$work/README.crlf" ||
      fail "$folder/README.txt is not package/README.txt with a byte order mark and CR LF"
  else
    cmp -s "$folder/inputs/MATICE.TXT" "$root/example/MATICE.TXT" ||
      fail "$folder/inputs/MATICE.TXT is not the example pair"
    cmp -s "$folder/README.txt" "$root/package/README.txt" ||
      fail "$folder/README.txt is not package/README.txt"
  fi
}

# The rows of the example's product, as the program shows them: taken from
# the end-to-end tests' texts (tests/e2e/texts.h) through print_texts, as
# console.py takes them, so that the example's report is kept in one place.
c++ -std=c++17 -o "$work/print_texts" "$root/tests/e2e/print_texts.cpp" ||
  { echo "FAIL: tests/e2e/print_texts.cpp does not build"; exit 1; }
report=$(printf '%b' "$("$work/print_texts" | sed -n 's/^report //p')")
rows=()
while IFS= read -r row; do
  rows+=("$row")
done < <(sed '1,/^Vysledna matica C=A\*B je:$/d' <<<"$report" | sed '/^$/d')
if [ "${#rows[@]}" -eq 0 ]; then
  echo "FAIL: print_texts gives no rows of the example's product"
  exit 1
fi

# Checks package/README.txt: UTF-8 with line feeds, the Slovak text first and
# the English one after it, each with the example, its product and every
# message of README.md's table, quoted as the program writes it on a line of
# its own and followed by its meaning, indented; the Slovak text quotes with
# „ and “ and writes … for three full stops, the English one is ASCII. And
# README.md shows the example's product too.
check_readme()
{
  local readme=$root/package/README.txt
  if ! iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null 2>&1; then
    fail "package/README.txt is not valid UTF-8"
    return
  fi
  if LC_ALL=C grep -q "$(printf '[\001-\011\013-\037\177]')" "$readme" ||
    [ "$(head -c 3 "$readme")" = "$(printf '\357\273\277')" ]; then
    fail "package/README.txt holds a byte order mark, a CR, a tab or another control character"
  fi
  # Beyond ASCII only the letters of the Slovak alphabet, its quotes, the
  # dash and the ellipsis, so no text that was encoded twice or in another
  # code page.
  local foreign
  foreign=$(LC_ALL=C.UTF-8 sed 's/[ -~áäčďéíĺľňóôŕšťúýžÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ„“–…]//g' "$readme" | tr -d '\n')
  [ -z "$foreign" ] || fail "package/README.txt holds characters that are no Slovak letters: $foreign"

  local slovak english
  slovak=$(sed -n '/^Po slovensky/,/^In English$/p' "$readme")
  english=$(sed -n '/^In English$/,$p' "$readme")
  if [ -z "$slovak" ] || [ -z "$english" ] || [ "$(sed -n '/^In English$/,$p' <<<"$slovak")" != "In English" ]; then
    fail "package/README.txt has no Slovak part (\"Po slovensky\") followed by an English one (\"In English\")"
    return
  fi
  LC_ALL=C grep -q '[^ -~]' <<<"$slovak" || fail "the Slovak part of README.txt has no diacritics"
  ! LC_ALL=C grep -q '[^ -~]' <<<"$english" || fail "the English part of README.txt is not plain ASCII"

  local example messages=() message part name
  example=$(sed 's/^/    /' "$root/example/MATICE.TXT")
  # shellcheck disable=SC2016 # the backticks are README.md's, not a command
  while IFS= read -r message; do
    messages+=("$message")
  done < <(sed -n '/^## Messages/,/^## /s/^| `\([^`]*\)`.*/\1/p' "$root/README.md")
  [ "${#messages[@]}" -gt 0 ] || fail "README.md's message table names no message"
  # The same parts in both, each a heading underlined with dashes.
  local headings
  headings=$(grep -c '^---' <<<"$slovak" || true)
  if [ "$headings" -eq 0 ] || [ "$headings" -ne "$(grep -c '^---' <<<"$english")" ]; then
    fail "the Slovak and the English part of README.txt have not the same number of parts"
  fi
  local open='„' close='“' quoted meaning
  ! grep -q '"' <<<"$slovak" || fail "the Slovak part of README.txt quotes with \", not with $open and $close"
  for name in Slovak English; do
    if [ "$name" = Slovak ]; then part=$slovak; else part=$english; fi
    [[ "$part" == *"$example"* ]] || fail "the $name part of README.txt does not show example/MATICE.TXT"
    for row in "${rows[@]}"; do
      grep -qxF "    $row" <<<"$part" || fail "the $name part of README.txt shows no row \"$row\""
    done
    for message in "${messages[@]}"; do
      if [ "$name" = Slovak ]; then quoted="$open${message//.../…}$close"; else quoted="\"$message\""; fi
      if ! grep -qxF "$quoted" <<<"$part"; then
        fail "the $name part of README.txt has no line $quoted"
        continue
      fi
      meaning=$(grep -A 1 -xF "$quoted" <<<"$part" | sed -n 2p)
      [[ "$meaning" == "    "[!\ ]* ]] ||
        fail "the $name part of README.txt does not follow $quoted with its meaning, indented"
    done
  done
  for row in "${rows[@]}"; do
    grep -qxF "$row" "$root/README.md" || fail "README.md shows no row \"$row\" of the example's product"
  done
}

# Checks the unpacked archive: one top folder, named as the archive.
check_unpacked()
{
  local into=$1 top=$2 exe=$3
  if [ "$(ls -A "$into")" != "$top" ]; then
    fail "the archive's top level is not the folder $top:"
    ls -A "$into"
    return
  fi
  check_folder "$into/$top" "$exe"
}

# Checks the console output, status and result file of a first run.
check_run()
{
  local what=$1 status=$2 out=$3 folder=$4 elsewhere=$5
  [ "$status" -eq 0 ] || fail "$what: exit status $status, not 0"
  for row in "${rows[@]}"; do
    grep -qF "$row" "$out" || fail "$what: the console shows no row \"$row\""
    grep -qF "$row" "$folder/outputs/VYSLEDOK.TXT" 2>/dev/null ||
      fail "$what: outputs/VYSLEDOK.TXT has no row \"$row\""
  done
  if [ -n "$(ls -A "$elsewhere")" ]; then
    fail "$what: the run left files in the folder it was started from:"
    ls -A "$elsewhere"
  fi
  if [ "$failures" -ne 0 ]; then
    echo "--- console output of $what"
    cat "$out"
  fi
}

# Checks that an archive holds its entries in the order of their names,
# whatever order the file system of the build listed them in.
check_order()
{
  local archive=$1 entries
  case "$archive" in
  *.zip) entries=$(zipinfo -1 "$archive") ;;
  *) entries=$(tar -tzf "$archive") ;;
  esac
  if [ "$entries" != "$(LC_ALL=C sort <<<"$entries")" ]; then
    fail "the entries of $archive are not in the order of their names:"
    echo "$entries"
  fi
}

# Every entry of an archive with its mode, owner, size and time.
archive_listing()
{
  case "$1" in
  *.zip) zipinfo -v "$1" | sed 1d ;;
  *) tar -tvzf "$1" --full-time --numeric-owner ;;
  esac
}

# Only the archive the step makes is checked, never a stale one.
fresh_archive()
{
  local tree=$1 pattern=$2
  rm -f "$tree"/$pattern "$tree"/$pattern.sha256
  (cd "$tree" && cpack >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log"
    return 1
  }
  local archives=("$tree"/$pattern)
  if [ "${#archives[@]}" -ne 1 ] || [ ! -f "${archives[0]}" ]; then
    cat "$work/cpack.log"
    return 1
  fi
  echo "${archives[0]}"
}

# build_quietly PRESET: configures and builds that tree, its output kept in
# $work and shown only when a step fails.
build_quietly()
{
  local preset=$1
  cmake --preset "$preset" >"$work/configure-$preset.log" ||
    { cat "$work/configure-$preset.log"; exit 1; }
  cmake --build --preset "$preset" -j "${MATICE_JOBS:-2}" >"$work/build-$preset.log" ||
    { cat "$work/build-$preset.log"; exit 1; }
}

echo "--- README.txt"
check_readme
[ "$failures" -eq 0 ] && echo "ok: README.txt in Slovak, then in English"

echo "--- Linux archive"
build_quietly release

cmake --install build --prefix "$work/installed" >"$work/install.log" ||
  { cat "$work/install.log"; exit 1; }
check_folder "$work/installed" matice

archive=$(fresh_archive build 'matice-*-linux-x64.tar.gz') || { echo "FAIL: cpack"; exit 1; }
echo "built $archive"
check_order "$archive"
top=$(basename "$archive" .tar.gz)
# Without a prefix the same folder, in the build tree under the archive's
# name; never anywhere else, which a run as root would litter.
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' build/CMakeCache.txt)
if [ "$prefix" != "$root/build/$top" ]; then
  fail "cmake --install build would lay out the portable folder in ${prefix:-no folder}, not in build/$top"
else
  rm -rf "build/$top"
  cmake --install build >"$work/install.log" || { cat "$work/install.log"; exit 1; }
  check_folder "build/$top" matice
fi
mkdir "$work/linux" "$work/linux-elsewhere"
tar -xzf "$archive" -C "$work/linux"
check_unpacked "$work/linux" "$top" matice
folder=$work/linux/$top
set +e
(cd "$work/linux-elsewhere" && printf '' | setsid -w "$folder/matice" >"$work/linux.out" 2>"$work/linux.err")
status=$?
set -e
cat "$work/linux.err"
check_run "the Linux archive's matice" "$status" "$work/linux.out" "$folder" "$work/linux-elsewhere"
[ "$failures" -eq 0 ] && echo "ok: the Linux archive unpacks and runs"

echo "--- The README's first command"
# As a newcomer runs it, in a copy of the sources with GoogleTest installed
# and no terminal: it shows the example's product and builds the program
# alone, not the tests that the second command builds.
before=$failures
first_command=$(sed -n '/^```sh$/{n;s/[[:space:]]*#.*$//;p;q}' "$root/README.md")
newcomer=$work/newcomer
mkdir "$newcomer"
tar -C "$root" --exclude='./build*' --exclude=./.git --exclude=./.cache -cf - . | tar -xf - -C "$newcomer"
set +e
(cd "$newcomer" && printf '' | setsid -w bash -c "$first_command" >"$work/newcomer.out" 2>&1)
status=$?
set -e
[ "$status" -eq 0 ] || fail "the README's first command: exit status $status, not 0"
for row in "${rows[@]}"; do
  grep -qF "$row" "$work/newcomer.out" || fail "the README's first command shows no row \"$row\""
done
[ "$failures" -eq "$before" ] || cat "$work/newcomer.out"
if [ ! -f "$newcomer/build/tests/CTestTestfile.cmake" ]; then
  fail "the README's first command configured no tests, though GoogleTest is installed"
elif [ -e "$newcomer/build/tests/unit_tests" ] || [ -e "$newcomer/build/tests/e2e_tests" ]; then
  fail "the README's first command builds the tests too: $first_command"
fi
rm -rf "$newcomer"
[ "$failures" -eq "$before" ] && echo "ok: the README's first command builds the program alone and runs it"

echo "--- A first build without GoogleTest"
# The README's first command needs CMake and a compiler only: with
# GoogleTest hidden, configuring leaves the tests out and says so in one
# line, whatever the environment says (CI=true here), and the program builds
# and runs. With MATICE_TESTS=ON configuring fails instead. The release
# workflow, in a copy of the sources whose own presets hide GoogleTest
# behind the release ones, packs the archive without tests to run.
before=$failures
no_gtest=$work/no-gtest
hide_gtest=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
if ! CI=true cmake -S . -B "$no_gtest" "${hide_gtest[@]}" >"$work/no-gtest.out" 2>"$work/no-gtest.err"; then
  cat "$work/no-gtest.out" "$work/no-gtest.err"
  fail "without GoogleTest, configuring fails"
else
  if [ "$(wc -l <"$work/no-gtest.err")" -ne 1 ] ||
    ! grep -q 'the tests are left out: GoogleTest was not found (Debian: apt-get install libgtest-dev)' \
      "$work/no-gtest.err"; then
    cat "$work/no-gtest.err"
    fail "without GoogleTest, configuring says other than one line that the tests are left out"
  fi
  [ ! -e "$no_gtest/tests" ] || fail "without GoogleTest, the tests are configured all the same"
  if ! cmake --build "$no_gtest" -j "${MATICE_JOBS:-2}" >"$work/no-gtest.log" 2>&1; then
    cat "$work/no-gtest.log"
    fail "without GoogleTest, the program does not build"
  else
    mkdir "$work/no-gtest-elsewhere"
    set +e
    (cd "$work/no-gtest-elsewhere" && printf '' | setsid -w "$no_gtest/matice" >"$work/no-gtest.run" 2>&1)
    status=$?
    set -e
    check_run "matice built without GoogleTest" "$status" "$work/no-gtest.run" "$no_gtest" \
      "$work/no-gtest-elsewhere"
  fi
fi
rm -rf "$no_gtest"
cmake -S . -B "$no_gtest" "${hide_gtest[@]}" -DMATICE_TESTS=ON >"$work/no-gtest.out" 2>&1 &&
  status=0 || status=$?
if [ "$status" -eq 0 ] || ! grep -q 'The tests are required' "$work/no-gtest.out"; then
  cat "$work/no-gtest.out"
  fail "with MATICE_TESTS=ON and no GoogleTest, configuring does not fail on the missing GoogleTest"
fi
copy=$work/no-gtest-sources
mkdir "$copy"
tar -C "$root" --exclude='./build*' --exclude=./.git --exclude=./.cache -cf - . | tar -xf - -C "$copy"
steps=
for type in configure build test package; do
  steps+="${steps:+, }{\"type\": \"$type\", \"name\": \"no-gtest\"}"
done
cat >"$copy/CMakeUserPresets.json" <<JSON
{
  "version": 6,
  "configurePresets": [{"name": "no-gtest", "inherits": "release",
    "cacheVariables": {"CMAKE_DISABLE_FIND_PACKAGE_GTest": "ON"}}],
  "buildPresets": [{"name": "no-gtest", "inherits": "release", "configurePreset": "no-gtest"}],
  "testPresets": [{"name": "no-gtest", "inherits": "release", "configurePreset": "no-gtest"}],
  "packagePresets": [{"name": "no-gtest", "inherits": "release", "configurePreset": "no-gtest"}],
  "workflowPresets": [{"name": "no-gtest", "steps": [$steps]}]
}
JSON
if ! (cd "$copy" && cmake --workflow --preset no-gtest) >"$work/no-gtest-workflow.log" 2>&1; then
  cat "$work/no-gtest-workflow.log"
  fail "without GoogleTest, the release workflow fails"
elif [ ! -f "$copy/build/$(basename "$archive")" ]; then
  cat "$work/no-gtest-workflow.log"
  fail "without GoogleTest, the release workflow packs no $(basename "$archive")"
fi
[ "$failures" -eq "$before" ] &&
  echo "ok: without GoogleTest the program builds, runs and is packed, unless the tests are required"

echo "--- Linux arm64 archive"
# As the Linux one, for a Raspberry Pi and other arm64 machines, run under
# qemu-user.
arm64_failures=$failures
if ! command -v aarch64-linux-gnu-g++ >/dev/null || ! command -v qemu-aarch64-static >/dev/null; then
  missing "aarch64-linux-gnu-g++ or qemu-aarch64-static" "the arm64 archive"
else
  build_quietly arm64
  archive=$(fresh_archive build-arm64 'matice-*-linux-arm64.tar.gz') ||
    { echo "FAIL: cpack for arm64"; exit 1; }
  echo "built $archive"
  check_order "$archive"
  top=$(basename "$archive" .tar.gz)
  mkdir "$work/arm64" "$work/arm64-elsewhere"
  tar -xzf "$archive" -C "$work/arm64"
  check_unpacked "$work/arm64" "$top" matice
  folder=$work/arm64/$top
  set +e
  (cd "$work/arm64-elsewhere" &&
    printf '' | setsid -w qemu-aarch64-static "$folder/matice" >"$work/arm64.out" 2>"$work/arm64.err")
  status=$?
  set -e
  cat "$work/arm64.err"
  check_run "the arm64 archive's matice" "$status" "$work/arm64.out" "$folder" "$work/arm64-elsewhere"
  [ "$failures" -eq "$arm64_failures" ] && echo "ok: the arm64 archive unpacks and runs under qemu"
fi

echo "--- Two clean builds of one commit give the same bytes"
# The commit is cloned twice, into folders of other names and depths, and
# built and packed with the presets, one clone after the other, so the
# clock has moved on. The first as it comes, with SOURCE_DATE_EPOCH unset;
# the second with SOURCE_DATE_EPOCH set to the commit's time, another umask
# and time zone, and, when the stage runs as root, as the user 65534 with
# cpack under fakeroot, as README.md tells a user who is not root. Every
# executable, every archive and their checksum files must be the same.
before=$failures
commit=$(git -C "$root" rev-parse --verify -q HEAD) || commit=""
if [ -z "$commit" ] || ! command -v fakeroot >/dev/null || ! command -v setpriv >/dev/null; then
  missing "a git checkout, fakeroot or setpriv" "the two clean builds"
else
  [ -z "$(git -C "$root" status --porcelain)" ] ||
    echo "note: the clones build the commit $commit, without the changes not committed"
  with_windows=no
  if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v x86_64-w64-mingw32-windres >/dev/null; then
    with_windows=yes
  fi
  with_arm64=no
  command -v aarch64-linux-gnu-g++ >/dev/null && with_arm64=yes
  # release_build TREE LOG: configures, builds and packs TREE without its
  # tests, each command run through the builder's prefix and cpack through
  # the packer's.
  release_build()
  {
    local tree=$1 log=$2 preset
    for preset in release windows arm64; do
      [ "$preset" != windows ] || [ "$with_windows" = yes ] || continue
      [ "$preset" != arm64 ] || [ "$with_arm64" = yes ] || continue
      if ! (cd "$tree" && "${builder[@]}" cmake --preset "$preset" -DMATICE_TESTS=OFF &&
        "${builder[@]}" cmake --build --preset "$preset" -j "${MATICE_JOBS:-2}" &&
        "${builder[@]}" "${packer[@]}" cpack --preset "$preset") >>"$log" 2>&1; then
        cat "$log"
        return 1
      fi
    done
  }
  # Owner root: cpack runs as root, or under fakeroot.
  builder=(env -u SOURCE_DATE_EPOCH)
  packer=()
  [ "$(id -u)" -eq 0 ] || packer=(fakeroot)
  first=$work/a/matice
  second=$work/b/c/d/another-clone
  started=$(date +%s)
  git clone -q --no-checkout "$root" "$first"
  git -C "$first" checkout -q "$commit"
  if ! release_build "$first" "$work/first.log"; then
    fail "the first clean build"
  else
    # Entry times keep whole seconds, the zip's even ones only.
    while [ "$(date +%s)" -lt $((started + 2)) ]; do sleep 1; done
    git clone -q --no-checkout "$root" "$second"
    git -C "$second" checkout -q "$commit"
    builder=(env SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct "$commit")" TZ=CET-1)
    packer=(fakeroot)
    if [ "$(id -u)" -eq 0 ]; then
      chown -R 65534:65534 "$work/b"
      chmod 755 "$work"
      builder=(setpriv --reuid=65534 --regid=65534 --clear-groups "${builder[@]}" HOME="$second")
    fi
    if ! (umask 077 && release_build "$second" "$work/second.log"); then
      fail "the second clean build"
    else
      artefacts=(build/matice build/matice-*-linux-x64.tar.gz build/matice-*-linux-x64.tar.gz.sha256)
      if [ "$with_windows" = yes ]; then
        artefacts+=(build-windows/matice.exe build-windows/matice-*-windows-x64.zip
          build-windows/matice-*-windows-x64.zip.sha256)
      fi
      if [ "$with_arm64" = yes ]; then
        artefacts+=(build-arm64/matice build-arm64/matice-*-linux-arm64.tar.gz
          build-arm64/matice-*-linux-arm64.tar.gz.sha256)
      fi
      compared=()
      for artefact in "${artefacts[@]}"; do
        # The glob is expanded in the first tree.
        for one in "$first"/$artefact; do
          name=${one#"$first"/}
          other=$second/$name
          compared+=("$(basename "$name")")
          if [ ! -f "$one" ] || [ ! -f "$other" ]; then
            fail "$name is missing from a build"
          elif ! cmp -s "$one" "$other"; then
            fail "$name differs between the two builds"
            echo "first difference (byte, then its value in each build, octal):"
            cmp -l "$one" "$other" 2>&1 | head -n 1 || true
            case "$name" in
            *.tar.gz | *.zip)
              echo "first line that differs in a listing of each:"
              diff <(archive_listing "$one") <(archive_listing "$other") |
                awk '/^</ && !a { a = $0 } /^>/ && !b { b = $0 } END { print a; print b }' || true
              ;;
            esac
          fi
        done
      done
    fi
  fi
  [ "$failures" -eq "$before" ] && echo "ok: two clean builds give the same ${compared[*]}"
fi

echo "--- Windows archive"
windows_failures=$failures
if [ ! -f cmake/mingw-w64.cmake ]; then
  echo "skipped: there is no cmake/mingw-w64.cmake to cross build with"
elif ! command -v "$compiler" >/dev/null || [ ! -x "$wine" ] || [ ! -x "$wineserver" ] ||
  ! command -v unzip >/dev/null || ! command -v x86_64-w64-mingw32-windres >/dev/null; then
  missing "$compiler, $wine, $wineserver, unzip or x86_64-w64-mingw32-windres" "the Windows archive"
else
  build_quietly windows
  archive=$(fresh_archive build-windows 'matice-*-windows-x64.zip') ||
    { echo "FAIL: cpack for Windows"; exit 1; }
  echo "built $archive"
  check_order "$archive"
  top=$(basename "$archive" .zip)
  mkdir "$work/windows" "$work/windows-elsewhere"
  unzip -q "$archive" -d "$work/windows"
  check_unpacked "$work/windows" "$top" matice.exe
  folder=$work/windows/$top

  # The version resource Windows shows in the file's properties, with the
  # project's version.
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
  if ! x86_64-w64-mingw32-windres -i "$folder/matice.exe" -O rc >"$work/resource.rc" 2>&1; then
    cat "$work/resource.rc"
    fail "the archive's matice.exe has no resources"
  elif [ -z "$version" ]; then
    fail "build-windows/CMakeCache.txt names no project version"
  else
    IFS=. read -r major minor patch <<<"$version"
    for line in "FILEVERSION $major, $minor, $patch, 0" "PRODUCTVERSION $major, $minor, $patch, 0" \
      'VALUE "ProductName", "matice"' "VALUE \"ProductVersion\", \"$version\"" \
      "VALUE \"FileVersion\", \"$version\""; do
      grep -qxF "$line" <(sed 's/^[[:space:]]*//' "$work/resource.rc") ||
        fail "the version resource of matice.exe has no line '$line'"
    done
    grep -qE '^[[:space:]]*VALUE "FileDescription", "[^"]+"$' "$work/resource.rc" ||
      fail "the version resource of matice.exe has no FileDescription"
    if [ "$failures" -ne "$windows_failures" ]; then
      echo "--- resources of matice.exe"
      cat "$work/resource.rc"
    else
      echo "ok: matice.exe carries the version resource of matice $version"
    fi
  fi

  start_wine matice-package
  trap 'stop_wine; rm -rf "$work"' EXIT
  # A DLL missing from the archive shows only as status 53, and in this one
  # error of wine's.
  export WINEDEBUG=-all,err+module
  set +e
  (cd "$work/windows-elsewhere" &&
    printf '' | setsid -w "$wine" "$folder/matice.exe" \
      >"$work/windows.out" 2>"$work/windows.err")
  status=$?
  set -e
  [ "$status" -ne 53 ] || fail "matice.exe needs a DLL that is not in the archive"
  cat "$work/windows.err"
  check_run "the Windows archive's matice.exe" "$status" "$work/windows.out" "$folder" \
    "$work/windows-elsewhere"
  [ "$failures" -eq "$windows_failures" ] && echo "ok: the Windows archive unpacks and runs"
fi

[ "$failures" -eq 0 ]
