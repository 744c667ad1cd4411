#!/bin/sh
# MOX.EXE under wine registers disk images through the drive map beside it
# (dosdevices\x.txt): a D88 floppy and partition 2 of an HDI hard disk. The
# catalogue of each must be the one that the native console program's
# --register writes for the raw FAT volume inside: label, label date, total
# and free space, every entry. Both are read by the dump program of the
# Windows build.
#
#   wine_images_test.sh WINE_RUN_SCRIPT MOX_EXE NATIVE_MOX DUMP_EXE IMAGE_DIRECTORY
#
# The images are those of make_wine_images.sh.
set -u
run=$1 moxexe=$2 native=$3 dump=$4 images=$5
[ -x "$native" ] || { echo "no native mox at $native" >&2; exit 1; }
for f in floppy.img floppy.d88 part2.img disk.hdi; do
  [ -f "$images/$f" ] || { echo "no image $images/$f" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/mox-wine-images.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
export TZ=UTC
mkdir -p "$work/config" "$work/native" "$work/win/dosdevices"
cp "$moxexe" "$work/win/MOX.EXE"
windows() { printf 'Z:%s\r\n' "$(printf %s "$1" | tr / '\\')"; }

status=0
fail() {
  echo "FAILED: $*"
  status=1
}

# LETTER CONTAINER RAW LABEL ENTRIES
check() {
  letter=$1 container=$2 raw=$3 label=$4 entries=$5
  db=DISK$letter
  windows "$images/$container" >"$work/win/dosdevices/$letter.txt"
  # Menu A, the drive, the disk line confirmed, no other disk, quit.
  (cd "$work/win" && printf "a$letter\\rnq" | "$run" ./MOX.EXE -F "$db" -A >"$db.log" 2>&1) ||
    { cat "$work/win/$db.log"; fail "MOX.EXE on $container"; return; }
  (cd "$work/native" && XDG_CONFIG_HOME="$work/config" "$native" --register --no-write --database "$db" \
    "$images/$raw" >"$db.log" 2>&1) ||
    { cat "$work/native/$db.log"; fail "native mox on $raw"; return; }
  for side in win native; do
    (cd "$work/$side" && "$run" "$dump" "$db" 2>&1 | tr -d '\r' | sort >"$db.dump")
  done
  # Two empty dumps would be the same too.
  grep -q "^volume|0|$label|" "$work/native/$db.dump" || fail "$raw: no volume $label in the native catalogue"
  [ "$(grep -c '^file|' "$work/native/$db.dump")" -eq "$entries" ] ||
    fail "$raw: not $entries entries in the native catalogue"
  if diff "$work/native/$db.dump" "$work/win/$db.dump" >"$work/$db.diff"; then
    echo "$container as $(echo "$letter" | tr a-z A-Z): the catalogue of $raw, $entries entries"
  else
    fail "$container: MOX.EXE's catalogue is not that of $raw (< native, > MOX.EXE)"
    cat "$work/$db.diff"
    echo "--- MOX.EXE said:"
    iconv -f CP932 -t UTF-8 <"$work/win/$db.log" 2>/dev/null || cat "$work/win/$db.log"
  fi
}

check x floppy.d88 floppy.img MOXSAMPLE 9
check y 'disk.hdi#2' part2.img PC98B 5
exit $status
