#!/bin/sh
# The console program of this host and MOX.EXE under wine register one FAT
# image into two databases: every file of the two must be the same bytes.
# (The window program's database is compared with MOX.EXE's by the window
# tests.)
#
#   same_bytes_test.sh WINE_RUN_SCRIPT MOX_EXE NATIVE_MOX IMAGE
set -u
run=$1 moxexe=$2 native=$3 image=$4
[ -x "$native" ] || { echo "no native mox at $native" >&2; exit 1; }
[ -f "$image" ] || { echo "no image at $image" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/mox-same-bytes.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# Drive X: is the image for both: a link in the native drive map, a line in
# the one beside MOX.EXE.
mkdir -p "$work/config/mox/dosdevices" "$work/native" "$work/win/dosdevices"
ln -s "$image" "$work/config/mox/dosdevices/x:"
cp "$moxexe" "$work/win/MOX.EXE"
printf 'Z:%s\r\n' "$(printf %s "$image" | tr / '\\')" >"$work/win/dosdevices/x.txt"

# Menu A, drive X, the disk line confirmed, no other disk, quit.
keys='ax\rnq'
(cd "$work/native" && printf "$keys" | XDG_CONFIG_HOME="$work/config" "$native" -F CAT -A >log 2>&1) ||
  { cat "$work/native/log"; echo "native mox failed" >&2; exit 1; }
(cd "$work/win" && printf "$keys" | "$run" ./MOX.EXE -F CAT -A >log 2>&1) ||
  { cat "$work/win/log"; echo "MOX.EXE failed" >&2; exit 1; }

# The source table (.SRC) is ours, beside the format's files: it holds the
# image's path in the host's own form (a POSIX path, a Windows one), so the
# two differ by their nature; both programs must make one.
status=0 compared=0
for f in $(cd "$work/native" && ls CAT.* | grep -v '\.LCK$' | grep -v '\.SRC$'); do
  if cmp "$work/native/$f" "$work/win/$f"; then
    compared=$((compared + 1))
  else
    status=1
  fi
done
[ "$(cd "$work/native" && ls CAT.* | sort)" = "$(cd "$work/win" && ls CAT.* | sort)" ] ||
  { echo "the two databases have different files" >&2; status=1; }
[ "$compared" -ge 3 ] || { echo "only $compared files compared" >&2; status=1; }
echo "$compared files compared"
exit $status
