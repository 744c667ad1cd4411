#!/bin/sh
# MOX.EXE under wine and a program of this host exclude each other: while a
# native process holds the database's lock file (an fcntl record lock on
# byte 0, as `mox` takes it), MOX.EXE is refused with the in-use message and
# writes nothing; once it is gone, MOX.EXE writes.
#
#   wine_lock_test.sh WINE_RUN_SCRIPT MOX_EXE
set -u
run=$1
mox=$2
command -v python3 >/dev/null || { echo "python3 is needed to hold an fcntl lock"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/mox-wine-lock.XXXXXX") || exit 1
holder=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
: >"$work/CAT.VOL"
printf 'cyq' >"$work/keys"
windows=$(printf 'Z:%s\\CAT' "$(printf '%s' "$work" | tr / '\\')")

python3 -c "
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT)
fcntl.lockf(fd, fcntl.LOCK_EX, 1, 0)
open(sys.argv[2], 'w').close()
time.sleep(120)
" "$work/CAT.LCK" "$work/held" &
holder=$!
for i in 1 2 3 4 5 6 7 8 9 10; do [ -f "$work/held" ] && break; sleep 0.5; done
[ -f "$work/held" ] || { echo "FAILED: the lock holder did not start"; exit 1; }

failed=0
(cd "$work" && "$run" "$mox" -F "$windows" <"$work/keys" >"$work/held.cp932" 2>&1)
iconv -f CP932 -t UTF-8 <"$work/held.cp932" >"$work/held.out"
if ! grep -q 'は他のプログラムが更新中です' "$work/held.out"; then
  echo "FAILED: MOX.EXE was not refused while the lock was held"; cat "$work/held.out"; failed=1
fi
[ -f "$work/CAT.JNL" ] && { echo "FAILED: a journal was written under the lock"; failed=1; }

kill "$holder"; wait "$holder" 2>/dev/null; holder=
(cd "$work" && "$run" "$mox" -F "$windows" <"$work/keys" >"$work/free.cp932" 2>&1)
iconv -f CP932 -t UTF-8 <"$work/free.cp932" >"$work/free.out"
if grep -q 'は他のプログラムが更新中です' "$work/free.out"; then
  echo "FAILED: MOX.EXE was refused with no lock held"; cat "$work/free.out"; failed=1
fi
[ "$failed" -eq 0 ] && echo "passed: MOX.EXE under wine and a native lock holder exclude each other"
exit "$failed"
