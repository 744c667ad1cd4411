#!/bin/sh
# Registers a Windows drive with MOX.EXE under wine and compares the
# catalogue with what find lists of the directory behind the drive.
#
#   wine_register_test.sh WINE_RUN_SCRIPT MOX_EXE DUMP_EXE
#
# The drive comes from tests/platform/drive_wine_test.sh: a scratch
# directory mapped to a letter in a wine prefix of its own, whose server
# starts after the mapping. That script runs its program through a runner
# given to it; this script is that runner, and the program it is given is
# MOX.EXE. Everything else it is asked to run goes on to wine.
set -u

if [ "${MOX_E2E_STAGE:-}" != runner ]; then
  here=$(cd "$(dirname "$0")" && pwd)
  MOX_E2E_STAGE=runner MOX_E2E_WINE_RUN=$1 MOX_E2E_MOX=$2 MOX_E2E_DUMP=$3 \
    exec sh "$here/../platform/drive_wine_test.sh" "$here/wine_register_test.sh" "$2"
fi

if [ "$1" != "$MOX_E2E_MOX" ] || [ -z "${MOX_TEST_NATIVE_DRIVE:-}" ]; then
  exec "$MOX_E2E_WINE_RUN" "$@"
fi
mox=$1
letter=$MOX_TEST_NATIVE_DRIVE
LETTER=$(printf '%s' "$letter" | tr a-z A-Z)
drive=$(readlink "$MOX_WINEPREFIX/dosdevices/$letter:") || { echo "no drive $letter: in $MOX_WINEPREFIX" >&2; exit 1; }
[ -f "$drive/.mox-scratch" ] || { echo "$drive is no scratch drive" >&2; exit 1; }
label=$(head -n 1 "$drive/.windows-label")

work=$(mktemp -d "${TMPDIR:-/tmp}/mox-wine-register.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
export TZ=UTC

# The disk: files in several levels, a hidden file (a dot name, as wine
# shows it), comment files in CP932.
mkdir -p "$drive/DOCS/SUB" "$drive/EMPTY"
printf 'read me\r\n' >"$drive/README.TXT"
head -c 3000 /dev/zero >"$drive/DOCS/MEMO.TXT"
printf 'deep\r\n' >"$drive/DOCS/SUB/DEEP.TXT"
printf 'hidden' >"$drive/.HIDDEN"
printf 'README   TXT %s\r\n' "$(printf '最初に読む' | iconv -f UTF-8 -t CP932)" >"$drive/_.hi"
printf 'MEMO     TXT %s\r\n' "$(printf '会議のメモ' | iconv -f UTF-8 -t CP932)" >"$drive/DOCS/_.hi"
touch -d '1993-01-15 12:00:00' "$drive/README.TXT" "$drive/_.hi" "$drive/DOCS/_.hi"
touch -d '1995-06-07 08:09:10' "$drive/DOCS/MEMO.TXT"
touch -d '2001-03-04 05:06:08' "$drive/DOCS/SUB/DEEP.TXT" "$drive/.HIDDEN"

# Menu A, the drive, the disk is right, no archives, no other disk, quit.
printf 'a%synnq' "$letter" >"$work/keys"
# Redirected, the program writes CP932.
(cd "$work" && "$MOX_E2E_WINE_RUN" "$mox" <"$work/keys" >"$work/mox.cp932" 2>&1)
status=$?
iconv -f CP932 -t UTF-8 <"$work/mox.cp932" >"$work/mox.out" || cp "$work/mox.cp932" "$work/mox.out"
(cd "$work" && "$MOX_E2E_WINE_RUN" "$MOX_E2E_DUMP" USER 2>&1 | tr -d '\r' |
  sed 's/^\(file|[^|]*|[^|]*|\)[^|]*~[^|]*|/\1*|/' | sort >"$work/catalogue")

failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}
[ "$status" -eq 0 ] || fail "MOX.EXE ended with status $status"

# What find lists, in the fields of the catalogue: the name split at its
# first dot into at most 8 and 3 characters, the times in 2-second steps.
(cd "$drive" && find . -mindepth 1 -type f -printf '%h|%f|%s|%TY-%Tm-%Td %TH:%TM:%TS\n') |
  sed 's/^\.//' | tr '/' '\\' |
  awk -F'|' '
    BEGIN {
      comment["\\|README.TXT"] = "最初に読む"
      comment["\\DOCS\\|MEMO.TXT"] = "会議のメモ"
    }
    {
      dir = $1 "\\"
      dot = index($2, ".")
      if (dot == 0) name = substr($2, 1, 8)
      else name = substr($2, 1, dot - 1 > 8 ? 8 : dot - 1) "." substr($2, dot + 1, 3)
      second = int(substr($4, 18, 2) / 2) * 2
      when = sprintf("%s%02d", substr($4, 1, 17), second)
      text = comment[dir "|" name]
      # A name that is no 8.3 name is registered by the short name Windows
      # gives it (whatever that is), with its long name as its comment.
      if (name != $2 || dot == 1) { name = "*"; if (text == "") text = $2 }
      print "file|0|" dir "|" name "|" $3 "|" when "|" text
    }' | sort >"$work/expected"
files=$(wc -l <"$work/expected")

# GetDiskFreeSpaceExW's figures, as a volume line can show them.
set -- $(stat -f -c '%b %a %S' "$drive")
total=$(awk -v b="$1" -v s="$3" 'BEGIN { v = b * s; if (v > 2147483647) v = 2147483647; printf "%d", v }')
free=$(awk -v b="$2" -v s="$3" 'BEGIN { v = b * s; if (v > 2147483647) v = 2147483647; printf "%d", v }')
# Windows gives no date and time for a label.
echo "volume|0|$label|1980-00-00 00:00:00|$total|$free|$files" >>"$work/expected"
sort -o "$work/expected" "$work/expected"

if ! diff "$work/expected" "$work/catalogue" >"$work/diff"; then
  fail "the catalogue is not what find lists (< expected, > registered)"
  cat "$work/diff"
fi
grep -q "ドライブ $LETTER: の $label として $files 件登録しました" "$work/mox.out" ||
  fail "no count line for $files entries"
grep -q "Found README.TXT in $LETTER:\\\\" "$work/mox.out" || fail "no Found line for README.TXT"
if [ "$failed" -ne 0 ]; then
  echo "--- MOX.EXE said:"
  cat "$work/mox.out"
  exit 1
fi
echo "registered $files entries of drive $LETTER: as $label"
exit 0
