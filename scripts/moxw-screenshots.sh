#!/usr/bin/env bash
# Screenshots of MOXW.EXE under Wine's X11 driver on a virtual X server:
# the main window on a sample catalogue, each menu open, each dialog, and
# the progress bar during a rebuild, a line scrolled right and the box at
# the end of a drop of an image and a folder. The pictures go to
# build/screenshots/ (or the folder given); look at every one of them.
#
#   scripts/moxw-screenshots.sh [OUTPUT_DIR]
#
# Installs what it needs when missing (Xvfb, ImageMagick, a Japanese font,
# the ja_JP.UTF-8 locale, xdotool), builds the Windows programs, and uses a
# wine prefix of its own with the X11 driver (the tests' prefix has the null
# driver), so nothing of the tests' setting changes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-$root/build/screenshots}
mkdir -p "$out"

need=()
for p in xvfb imagemagick fonts-ipafont-gothic locales xdotool mingw-w64 wine wine64; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -q "${need[@]}" >/dev/null ||
    { $sudo apt-get update -q >/dev/null && $sudo apt-get install -y -q "${need[@]}" >/dev/null; }
fi
if ! locale -a | grep -qi '^ja_JP.utf8$'; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo sed -i 's/^# *ja_JP.UTF-8/ja_JP.UTF-8/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8

build=$root/build/mingw
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DMOX_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
moxw=$(find "$build/windows" -iname MOXW.EXE | head -n 1)
[ -n "$moxw" ] || { echo "MOXW.EXE was not built" >&2; exit 1; }

if [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64; else wine=wine64; fi
if [ -x /usr/lib/wine/wineserver64 ]; then wineserver=/usr/lib/wine/wineserver64; else wineserver=wineserver; fi
export WINEPREFIX=${MOX_SCREENSHOT_PREFIX:-${TMPDIR:-/tmp}/mox-screenshot-prefix-$(id -u)}
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The X server, and Wine's virtual desktop (no window manager here: without
# it windows have no frame or caption).
exec 3>"$out/.display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'WINEPREFIX=$WINEPREFIX "$wineserver" -k >/dev/null 2>&1 || true; kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$out/.display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$out/.display")"
rm -f "$out/.display"

if [ ! -f "$WINEPREFIX/.mox-screenshot-ready" ]; then
  "$wine" wineboot.exe -i >/dev/null 2>&1
  "$wine" reg.exe add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  "$wine" reg.exe add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 640x420 /f >/dev/null 2>&1
  "$wineserver" -w
  touch "$WINEPREFIX/.mox-screenshot-ready"
fi

# A sample catalogue: the sample floppy and a folder, registered by the
# console program of the same build.
work=$(mktemp -d "${TMPDIR:-/tmp}/mox_shots.XXXXXX")
trap 'WINEPREFIX=$WINEPREFIX "$wineserver" -k >/dev/null 2>&1 || true; kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
"$root/scripts/make-sample-disk.sh" "$work/sample.img" >/dev/null
mkdir -p "$work/dosdevices" "$work/folder/文書"
printf '%s\n' "$work/sample.img" >"$work/dosdevices/a.txt"
printf '%s\n' "$work/folder" >"$work/dosdevices/b.txt"
printf 'FOLDER_1\n' >"$work/folder/.windows-label"
printf 'メモ\n' >"$work/folder/文書/MEMO.TXT"
cp "$moxw" "$work/MOXW.EXE"
cp "$(find "$build/console" -iname MOX.EXE | head -n 1)" "$work/MOX.EXE"
db='Z:'"$(printf '%s' "$work" | tr / '\\')"'\CAT'
# Menu A, drive A, its label, another disk, drive B, its label, no more, quit.
printf 'aa\r\rb\rnq' | (cd "$work" && "$wine" MOX.EXE -F "$db" -A >/dev/null 2>&1) || true

shot() {  # name
  sleep 1.5
  import -window root -crop 640x420+0+0 +repage "$out/$1.png"
  echo "$out/$1.png"
}
# Wine's virtual desktop takes no activation from xdotool (there is no
# window manager): the menus are opened by clicks at their places, which
# are fixed by the window's start position (an eighth of the desktop in,
# half of it wide and high).
click() { xdotool mousemove "$1" "$2" click 1; }

(cd "$work" && "$wine" MOXW.EXE -F "$db" >/dev/null 2>&1) &
moxw_pid=$!
sleep 4
shot main-window
for menu in "file 115" "command 200" "help 270"; do
  set -- $menu
  click "$2" 85
  shot "menu-$1"
  xdotool key Escape; sleep 0.3; xdotool key Escape
  click 240 150  # back to the list box
done
# The dialogs, by the menus' mnemonics: search, options, open.
for dialog in "search 200 s" "options 200 o" "open 115 o"; do
  set -- $dialog
  click "$2" 85; sleep 0.5
  xdotool key "$3"
  shot "dialog-$1"
  xdotool key Escape
  sleep 0.5
  click 240 150
done
# The drive dialog (INS), drive A: picked, then OK: A: is registered, so
# the yes/no question comes; No.
xdotool key Insert
shot dialog-register-start
xdotool key Home
shot dialog-register
xdotool key Return
shot dialog-yesno
xdotool key Escape
sleep 1
click 240 150
# The version box: the help menu's last item.
click 270 85; sleep 0.5
xdotool key Up Return
shot about
xdotool key Return
# The rebuild: the command menu, Rebuild, Yes; the bar caught while it runs.
click 200 85; sleep 0.5
xdotool key Up Up Return
sleep 1
shot rebuild-question
xdotool key Return
sleep 0.3
import -window root -crop 640x420+0+0 +repage "$out/rebuild-progress.png" && echo "$out/rebuild-progress.png"
sleep 2
shot rebuild-end
xdotool key Return
shot after-rebuild
# A drop, as from a file manager: an image without a label and a folder;
# the box with the counts at the end.
"$root/tests/windows/make_blank_label_image.sh" "$work/blank.img" >/dev/null
mkdir -p "$work/shelf"
printf 'shelf\r\n' >"$work/shelf/A.TXT"
dropper=$(find "$build/tests/windows" -iname moxw_drop_files.exe | head -n 1)
if [ -n "$dropper" ]; then
  winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
  "$wine" "$dropper" "$(winpath "$work/blank.img")" "$(winpath "$work/shelf")" >/dev/null 2>&1 || true
  sleep 2
  shot drop-end
  xdotool key Return
  shot after-drop
fi
# A line scrolled right, last (the list stays so): clicks into the
# horizontal bar's track right of its thumb, a page each, at the foot of
# the list.
for _ in $(seq 3); do click 370 220; done
shot main-window-scrolled
kill "$moxw_pid" 2>/dev/null || true
wait "$moxw_pid" 2>/dev/null || true
