#!/usr/bin/env bash
# Registering a FAT16 image of 6,060 files (60 directories of 101, a comment
# file in each) under wine: MOXW.EXE through its drive dialog (driven as the
# window tests drive it) against MOX.EXE --register, each three times
# (MOX_BENCH_RUNS) into a new database; first with wine's null display
# driver, then (when Xvfb is there and MOX_BENCH_X11 is not 0) with its X11
# driver on a virtual X server, as a user's screen draws it.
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
median() { printf "%s\n" "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
# The runs with the display driver that the prefix has; $1 names it.
runs() {
  local driver=$1 console=() window=() session=() i start end c out w s
  for i in $(seq 1 "${MOX_BENCH_RUNS:-3}"); do
    rm -f "$work"/CON$i.* "$work"/WIN$i.*
    start=$(date +%s.%N)
    run "$work/prog/MOX.EXE" --register --database "$(winpath "$work/CON$i")" "$(winpath "$work/disk.img")" >/dev/null
    end=$(date +%s.%N)
    c=$(echo "$end - $start" | bc -l)
    out=$(run "$timer" "$(winpath "$work/prog/MOXW.EXE")" "$(winpath "$work/WIN$i")" x | tr -d '\r')
    w=$(echo "$out" | awk '/^register/ {print $2}')
    s=$(echo "$out" | awk '/^session/ {print $2}')
    [ -n "$w" ] || { echo "the window run failed ($driver): $out" >&2; exit 1; }
    cmp -s "$work/CON$i.IDX" "$work/WIN$i.IDX" || echo "note: the two indexes differ (run $i)" >&2
    printf '%s run %d: MOX.EXE --register %.3f s   MOXW.EXE registration %.3f s (session %.3f s)\n' \
      "$driver" "$i" "$c" "$w" "$s"
    console+=("$c"); window+=("$w"); session+=("$s")
  done
  local mc mw ms
  mc=$(median "${console[@]}"); mw=$(median "${window[@]}"); ms=$(median "${session[@]}")
  printf '%s median: MOX.EXE %.3f s, MOXW.EXE %.3f s (session %.3f s); window / console %.2f\n' \
    "$driver" "$mc" "$mw" "$ms" "$(echo "$mw / $mc" | bc -l)"
}
runs null

[ "${MOX_BENCH_X11:-1}" != 0 ] || exit 0
command -v Xvfb >/dev/null || { echo "no Xvfb: the X11 runs are left out" >&2; exit 0; }
mox_wine_stop
# A prefix of its own with the X11 driver, on a virtual X server; with a
# Japanese locale when there is one, as a Japanese user's fonts draw it.
export MOX_WINEPREFIX=$MOX_WINEPREFIX-x11
if locale -a 2>/dev/null | grep -qi '^ja_JP.utf8$'; then export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8; fi
exec 3>"$work/.display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'mox_wine_stop; kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/.display" ] && break; sleep 0.1; done
[ -s "$work/.display" ] || { echo "Xvfb did not start: the X11 runs are left out" >&2; exit 0; }
export DISPLAY=":$(cat "$work/.display")"
# The driver is taken when wine's desktop starts: the keys go in before the
# kept server starts it, and the registry is saved once that one ends.
# Wine's virtual desktop stands in for a window manager: without either,
# wine waits two seconds for one at every window it hides (a dialog's end).
run reg.exe delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
run reg.exe add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
run reg.exe add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
mox_wineserver -w
mox_wine_start
runs x11
