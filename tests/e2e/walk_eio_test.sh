#!/bin/sh
# An I/O error at the walk's opens and reads of a folder disk (strace's
# fault injection on the calls of one subfolder, each in turn): the rest of
# the disk is registered and the subfolder named in a warning, never a
# success line without it; a disk registered before keeps its entries.
#
#   walk_eio_test.sh MOX
set -u
mox=$1
command -v strace >/dev/null || { echo "strace is needed"; exit 77; }
strace -o /dev/null -e inject=getpid:error=EIO true 2>/dev/null || { echo "strace cannot inject here"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/mox-walk-eio.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/disk/SUB/DEEP" "$work/config"
echo top >"$work/disk/TOP.TXT"
echo one >"$work/disk/SUB/ONE.TXT"
echo two >"$work/disk/SUB/DEEP/TWO.TXT"
echo EIODISK >"$work/disk/.windows-label"
export XDG_CONFIG_HOME="$work/config"
cd "$work" || exit 1

"$mox" --register --database WHOLE disk >whole.log 2>&1 || { cat whole.log; exit 1; }
status=0
for call in openat getdents64 newfstatat; do
  for when in 1 2; do
    rm -f PART.*
    for f in WHOLE.*; do cp "$f" "KNOWN${f#WHOLE}"; done
    # A new catalogue takes what could be read and names the rest.
    strace -f -o /dev/null -P "$work/disk/SUB" -e trace=$call -e inject=$call:error=EIO:when=$when \
      "$mox" --register --database PART disk >part.log 2>&1
    rc=$?
    # (A call that failed where nothing depended on it leaves the disk whole.)
    if grep -q "として .* 件登録しました" part.log && ! grep -q "読めなかった部分があります" part.log &&
       ! grep -q "として 3 件登録しました" part.log; then
      echo "$call #$when: success told without the warning, and not all of the disk"; cat part.log; status=1
    fi
    if grep -q "読めなかった部分があります" part.log && [ $rc -ne 1 ]; then
      echo "$call #$when: the warning with exit status $rc"; status=1
    fi
    # A known disk read in part keeps its entries.
    before=$(cat KNOWN.VOL KNOWN.IDX | od -An -tx1 | tr -d ' \n')
    strace -f -o /dev/null -P "$work/disk/SUB" -e trace=$call -e inject=$call:error=EIO:when=$when \
      "$mox" --register --update --database KNOWN disk >known.log 2>&1
    after=$(cat KNOWN.VOL KNOWN.IDX | od -An -tx1 | tr -d ' \n')
    if grep -q "読めなかった部分があります" known.log && [ "$before" != "$after" ]; then
      echo "$call #$when: a disk read in part replaced the catalogue's"; cat known.log; status=1
    fi
  done
done
[ $status -eq 0 ] && echo "ok: the walk's I/O errors are told"
exit $status
