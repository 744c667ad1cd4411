#!/usr/bin/env bash
# Registering a FAT16 image of 6,060 files (60 directories of 101, a comment
# file in each) under wine with its null display driver: MOXW.EXE through
# its drive dialog (driven as the window tests drive it) against MOX.EXE
# --register, each three times (MOX_BENCH_RUNS) into a new database.
#
#   bench/moxw_wine_bench.sh [cross build folder, default build/mingw]
#
# The cross build must hold MOXW.EXE, MOX.EXE and moxw_register_timer.exe
# (cmake --build <folder>). Prints every run and the medians: MOX.EXE as a
# whole process, MOXW.EXE from OK to the count text of the refreshed list
# and as a whole session (start, dialog, registration, close). The goal is
# the window program's registration within twice the console program's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/${1:-build/mingw}
moxw=$(find "$build/windows" -maxdepth 1 -iname MOXW.EXE | head -n 1)
mox=$(find "$build/console" -maxdepth 1 -iname MOX.EXE | head -n 1)
timer=$(find "$build/tests/windows" -maxdepth 1 -iname moxw_register_timer.exe | head -n 1)
for f in "$moxw" "$mox" "$timer"; do
  [ -n "$f" ] || { echo "build $build first: MOXW.EXE, MOX.EXE and moxw_register_timer.exe" >&2; exit 1; }
done
command -v mkfs.fat >/dev/null || PATH=$PATH:/usr/sbin:/sbin
work=$(mktemp -d "${TMPDIR:-/tmp}/moxw-bench.XXXXXX")
# A wine prefix of the bench's own: window programs of a test run in the
# tests' prefix would share its desktop and its time.
export MOX_WINEPREFIX=${MOX_WINEPREFIX:-${TMPDIR:-/tmp}/mox-bench-wineprefix-$(id -u)}
# shellcheck source=scripts/wine-env.sh
. "$root/scripts/wine-env.sh"
trap 'mox_wine_stop; rm -rf "$work"' EXIT
mox_wine_start
export MTOOLS_SKIP_CHECK=1

# The tree: 60 directories of 101 files, ten of them with a comment.
mkdir -p "$work/tree"
for d in $(seq -w 1 60); do
  dir="$work/tree/DIR$d"
  mkdir -p "$dir"
  for f in $(seq -w 1 100); do printf 'file %s %s\n' "$d" "$f" >"$dir/F$f.TXT"; done
  for f in $(seq -w 1 10); do printf 'F%-7s TXT 説明 %s-%s\r\n' "$f" "$d" "$f"; done | iconv -f UTF-8 -t CP932 >"$dir/_.hi"
done
mkfs.fat -F 16 -n BENCH16 -C "$work/disk.img" 65536 >/dev/null
mcopy -s -i "$work/disk.img" "$work/tree"/* ::
files=$(mdir -/ -b -i "$work/disk.img" :: | grep -vc '/$' || true)

winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
mkdir -p "$work/prog/dosdevices"
cp "$moxw" "$work/prog/MOXW.EXE"
cp "$mox" "$work/prog/MOX.EXE"
winpath "$work/disk.img" >"$work/prog/dosdevices/x.txt"
printf '\r\n' >>"$work/prog/dosdevices/x.txt"
run() { "$root/cmake/wine-run.sh" "$@"; }

echo "image: $files files (FAT16); build: $build"
console=()
window=()
session=()
for i in $(seq 1 "${MOX_BENCH_RUNS:-3}"); do
  rm -f "$work"/CON$i.* "$work"/WIN$i.*
  start=$(date +%s.%N)
  run "$work/prog/MOX.EXE" --register --database "$(winpath "$work/CON$i")" "$(winpath "$work/disk.img")" >/dev/null
  end=$(date +%s.%N)
  c=$(echo "$end - $start" | bc -l)
  out=$(run "$timer" "$(winpath "$work/prog/MOXW.EXE")" "$(winpath "$work/WIN$i")" x | tr -d '\r')
  w=$(echo "$out" | awk '/^register/ {print $2}')
  s=$(echo "$out" | awk '/^session/ {print $2}')
  [ -n "$w" ] || { echo "the window run failed: $out" >&2; exit 1; }
  cmp -s "$work/CON$i.IDX" "$work/WIN$i.IDX" || echo "note: the two indexes differ (run $i)" >&2
  printf 'run %d: MOX.EXE --register %.3f s   MOXW.EXE registration %.3f s (session %.3f s)\n' "$i" "$c" "$w" "$s"
  console+=("$c"); window+=("$w"); session+=("$s")
done
median() { printf "%s\n" "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
mc=$(median "${console[@]}"); mw=$(median "${window[@]}"); ms=$(median "${session[@]}")
printf 'median: MOX.EXE %.3f s, MOXW.EXE %.3f s (session %.3f s); window / console %.2f\n' \
  "$mc" "$mw" "$ms" "$(echo "$mw / $mc" | bc -l)"
