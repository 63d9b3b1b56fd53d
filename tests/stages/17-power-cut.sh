#!/usr/bin/env bash
# A power cut at every step of a save. outputs/ lies on an ext4 image
# mounted through a loop device. Each run is held by strace right after one
# of its calls that can change the disk (delay_exit: no signal, and strace
# writes the call's line, marked "(DELAYED)", as soon as the call returns).
# While it is held, the image is copied as it stands (what the disk holds if
# the power goes now) and again after a writeback of the mount (syncfs: as
# legal a state after a cut). Each copy is mounted, its journal replayed, and
# the result file must hold its old bytes or the whole new report (an
# append: the old bytes and a beginning of the report, or all of it; a first
# run: no file, an empty one or the whole report); every other file as it
# was. After a run that ended with status 0, the image as it stands, synced
# by nobody, holds the new report.
set -euo pipefail
# shellcheck source=tests/stages/lib/missing.sh
. "$(dirname "$0")/lib/missing.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)

if ! command -v strace >/dev/null; then
  lacking "strace is missing (package strace)"
  exit
fi
if ! command -v mkfs.ext4 >/dev/null || ! command -v losetup >/dev/null; then
  lacking "mkfs.ext4 or losetup is missing (packages e2fsprogs, mount)"
  exit
fi
if [ "$(id -u)" -ne 0 ]; then
  lacking "a power cut needs root, to mount an image"
  exit
fi
# A loop device that can be had; one is taken for each image mounted.
if ! probe=$(losetup -f 2>/dev/null) || [ -z "$probe" ]; then
  lacking "no loop device can be had here"
  exit
fi

cmake --preset release -DMATICE_TESTS=ON >/dev/null
cmake --build --preset release -j "${MATICE_JOBS:-2}" --target matice >/dev/null

work=$(mktemp -d /tmp/matice-power-cut.XXXXXX)
program=$work/program
seen=$work/seen
cleanup()
{
  local mounted
  for mounted in "$program/outputs" "$seen"; do
    if mountpoint -q "$mounted"; then
      umount "$mounted" || umount -l "$mounted" || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$program/inputs" "$program/outputs" "$seen"
cp "$root/build/matice" "$program/matice"
# The widest report: several blocks, so that a writeback may stop within it.
cp "$root/tests/e2e/fixtures/wide-pair.txt" "$program/inputs/MATICE.TXT"

failures=0
fail()
{
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The report a run saves, from a first run in a folder of its own.
mkdir -p "$work/plain/inputs"
cp "$program/matice" "$work/plain/matice"
cp "$program/inputs/MATICE.TXT" "$work/plain/inputs/"
"$work/plain/matice" </dev/null >/dev/null
report=$work/report
cp "$work/plain/outputs/VYSLEDOK.TXT" "$report"
report_size=$(stat -c %s "$report")
if grep -q '[#@]' "$report"; then
  echo "the report holds # or @, which the old files are made of"
  exit 1
fi

# Old files that differ from the report in every byte: longer than it and
# shorter.
head -c $((2 * report_size + 1000)) /dev/zero | tr '\0' '#' >"$work/longer"
head -c $((report_size / 3)) /dev/zero | tr '\0' '#' >"$work/shorter"
head -c $((report_size + 5000)) /dev/zero | tr '\0' '@' >"$work/other"

# An empty ext4 image; each case lays its files out on a copy of it.
mkfs.ext4 -q -F -b 4096 "$work/empty.img" 16M >/dev/null

# file_is PATH KIND OLD: PATH as a cut may leave it. KIND: overwrite (OLD
# or the report), append (OLD, then a beginning of the report), create (no
# file, an empty one or the report), kept (OLD).
file_is()
{
  local path=$1 kind=$2 old=$3 size old_size
  case $kind in
  create)
    [ ! -e "$path" ] || [ ! -s "$path" ] || cmp -s "$path" "$report"
    ;;
  overwrite)
    [ -f "$path" ] && { cmp -s "$path" "$old" || cmp -s "$path" "$report"; }
    ;;
  append)
    [ -f "$path" ] || return 1
    size=$(stat -c %s "$path")
    old_size=$(stat -c %s "$old")
    [ "$size" -ge "$old_size" ] && [ "$size" -le $((old_size + report_size)) ] &&
      cmp -s -n "$old_size" "$path" "$old" &&
      cmp -s <(tail -c +$((old_size + 1)) "$path") <(head -c $((size - old_size)) "$report")
    ;;
  kept)
    [ -f "$path" ] && cmp -s "$path" "$old"
    ;;
  whole)
    # after a save: OLD followed by the report (OLD empty but for an append)
    [ -f "$path" ] && cmp -s "$path" <(cat "$old" "$report")
    ;;
  esac
}

describe()
{
  if [ -e "$1" ]; then
    echo "$(stat -c %s "$1") bytes, starting $(head -c 24 "$1" | tr '\n' ' ')"
  else
    echo "no file"
  fi
}

# check_copy IMAGE WHEN: mounts a copy of the image (its journal replayed)
# and holds each file of the case against what a cut may leave.
check_copy()
{
  local image=$1 when=$2 entry name kind old
  if ! mount -o loop "$image" "$seen"; then
    fail "$case_name, $when: the copy of the image does not mount"
    return
  fi
  for entry in "${expected[@]}"; do
    read -r name kind old <<<"$entry"
    if ! file_is "$seen/$name" "$kind" "$old"; then
      fail "$case_name, $when: $name holds $(describe "$seen/$name"), not $kind of $(basename "$old")"
    fi
  done
  umount "$seen"
}

# The calls that can change the disk, made on something in outputs/.
changing='^(open|openat|creat|mkdir|mkdirat|write|writev|pwrite64|pwritev|pwritev2|ftruncate|truncate|fallocate|fsync|fdatasync|sync_file_range|rename|renameat|renameat2|link|linkat|unlink|unlinkat|symlink|symlinkat|fchmod|fchmodat|fchown|fchownat|chmod|chown|fsetxattr|setxattr|close)$'

# run_case NAME KEYS LAYOUT... -- EXPECTED...: LAYOUT "name=oldfile" lays
# the old files out; EXPECTED "name kind oldfile" (see file_is) is held
# against each copy; the result file's entry comes first.
run_case()
{
  case_name=$1
  keys=$2
  shift 2
  local layout=() entry started
  while [ "$1" != -- ]; do
    layout+=("$1")
    shift
  done
  shift
  expected=("$@")
  started=$(date +%s%N)
  printf '%b' "$keys" >"$work/keys"

  # The case's image: its old files on the disk.
  cp --sparse=always "$work/empty.img" "$work/base.img"
  mount -o loop "$work/base.img" "$program/outputs"
  for entry in "${layout[@]}"; do
    cp "${entry#*=}" "$program/outputs/${entry%%=*}"
  done
  umount "$program/outputs"

  # A run without a hold: its calls, and what the disk holds once it ends
  # with status 0, before anybody syncs.
  cp --sparse=always "$work/base.img" "$work/run.img"
  mount -o loop "$work/run.img" "$program/outputs"
  local status=0
  strace -f -qq -y -o "$work/clean.log" "$program/matice" <"$work/keys" >/dev/null 2>&1 || status=$?
  cp --sparse=always "$work/run.img" "$work/ended.img"
  umount "$program/outputs"
  if [ "$status" -ne 0 ]; then
    fail "$case_name: the run without a cut ended with status $status"
    return
  fi
  local saved=("${expected[@]}")
  expected=()
  for entry in "${saved[@]}"; do
    read -r name kind old <<<"$entry"
    case $kind in
    append) expected+=("$name whole $old") ;;
    overwrite | create) expected+=("$name whole /dev/null") ;;
    *) expected+=("$entry") ;;
    esac
  done
  check_copy "$work/ended.img" "after status 0, synced by nobody"
  expected=("${saved[@]}")

  # Each call that can change the disk, with its place among the calls of
  # its name (strace's when=).
  local holds=()
  mapfile -t holds < <(awk -v changing="$changing" -v outputs="$program/outputs" '
    match($0, /^[0-9]+ +[a-z0-9_]+\(/) {
      split(substr($0, 1, RLENGTH - 1), words, " +")
      call = words[2]
      nth[call]++
      if (call ~ changing && index($0, outputs) > 0 &&
          !(call ~ /^open/ && $0 !~ /O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_TMPFILE/))
        print call ":" nth[call]
    }' "$work/clean.log")
  if [ "${#holds[@]}" -lt 3 ]; then
    fail "$case_name: only ${#holds[@]} calls that change the disk in the trace"
    return
  fi

  local hold call nth log pid tries state
  for hold in "${holds[@]}"; do
    call=${hold%%:*}
    nth=${hold##*:}
    log=$work/held.log
    rm -f "$log"
    cp --sparse=always "$work/base.img" "$work/run.img"
    mount -o loop "$work/run.img" "$program/outputs"
    # Held for up to a minute; killed once the copies are taken.
    strace -f -qq -y -o "$log" -e "inject=$call:delay_exit=60000000:when=$nth" \
      "$program/matice" <"$work/keys" >/dev/null 2>&1 &
    local tracer=$!
    pid=
    for ((tries = 0; tries < 3000; tries++)); do
      if grep -q '(DELAYED)$' "$log" 2>/dev/null; then
        pid=$(grep '(DELAYED)$' "$log" | awk '{print $1}')
        break
      fi
      if ! kill -0 "$tracer" 2>/dev/null; then
        break
      fi
      sleep 0.01
    done
    if [ -z "$pid" ]; then
      fail "$case_name: never held after $call #$nth"
      wait "$tracer" || true
      umount "$program/outputs"
      continue
    fi
    cp --sparse=always "$work/run.img" "$work/cut.img"
    sync -f "$program/outputs"
    cp --sparse=always "$work/run.img" "$work/written.img"
    # A tracee held by its tracer dies of SIGKILL once let go; strace, killed,
    # lets it go, and it ends before its next instruction.
    kill -KILL "$pid"
    kill -KILL "$tracer"
    { wait "$tracer"; } 2>/dev/null || true
    # Its files are closed once it has ended (gone, or a zombie).
    for ((tries = 0; tries < 3000; tries++)); do
      state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -c1) || break
      if [ -z "$state" ] || [ "$state" = Z ]; then
        break
      fi
      sleep 0.01
    done
    umount "$program/outputs"
    # Nothing ran between the hold and the kill.
    if [ "$(sed -n '/(DELAYED)$/,$p' "$log" | wc -l)" -ne 1 ]; then
      fail "$case_name: the run went on after $call #$nth before the copies were taken"
    fi
    local line
    line=$(grep '(DELAYED)$' "$log")
    case $line in
    *"$program/outputs"*) ;;
    *) fail "$case_name: held at another call than $call #$nth: $line" ;;
    esac
    check_copy "$work/cut.img" "cut after $call #$nth"
    check_copy "$work/written.img" "written back after $call #$nth"
  done
  echo "$case_name: ${#holds[@]} calls held, $((($(date +%s%N) - started) / 1000000)) ms"
}

run_case "choice 1 over a longer file" '1\n' "VYSLEDOK.TXT=$work/longer" -- \
  "VYSLEDOK.TXT overwrite $work/longer"
run_case "choice 1 over a shorter file" '1\n' "VYSLEDOK.TXT=$work/shorter" -- \
  "VYSLEDOK.TXT overwrite $work/shorter"
run_case "choice 2" '2\n' "VYSLEDOK.TXT=$work/shorter" -- \
  "VYSLEDOK.TXT append $work/shorter"
run_case "a first run" '' -- \
  "VYSLEDOK.TXT create /dev/null"
run_case "choice 3 with a name that exists, then 1" '3\nstara\n1\n' \
  "VYSLEDOK.TXT=$work/longer" "stara.txt=$work/other" -- \
  "stara.txt overwrite $work/other" "VYSLEDOK.TXT kept $work/longer"

if [ "$failures" -ne 0 ]; then
  echo "$failures states a power cut could leave lose data"
  exit 1
fi
echo "every state a power cut could leave holds the old file or the whole report"
