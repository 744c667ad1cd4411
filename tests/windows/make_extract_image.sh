#!/usr/bin/env bash
# A 1.44 MB floppy labelled EXTRACT with a file two directories down and a
# ZIP (deflate) holding a member in a folder of its own, and beside the
# image the files as they were put there, to compare what comes out with.
#   make_extract_image.sh OUTPUT.img EXPECTED_DIR
set -euo pipefail
out=$1
expected=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rm -rf "$out" "$expected"
mkdir -p "$expected" "$tmp/zip/DOC"
# Text long enough that deflate packs it rather than storing it.
for i in $(seq 1 60); do printf 'Line %02d of the deep file, as DOS wrote it.\r\n' "$i"; done >"$expected/DEEP.TXT"
for i in $(seq 1 60); do printf 'Member line %02d, packed by zip.\r\n' "$i"; done >"$expected/GUIDE.TXT"
touch -d '1994-03-05 12:34:56' "$expected/DEEP.TXT"
touch -d '1995-06-07 08:09:10' "$expected/GUIDE.TXT"
cp -p "$expected/GUIDE.TXT" "$tmp/zip/DOC/GUIDE.TXT"
(cd "$tmp/zip" && zip -q -9 -X "$tmp/PACK.ZIP" DOC/GUIDE.TXT)
touch -d '1995-06-08 00:00:00' "$tmp/PACK.ZIP"
mkfs.fat -C -n EXTRACT "$out" 1440 >/dev/null
export MTOOLS_SKIP_CHECK=1
mmd -i "$out" ::SUB ::SUB/DEEPER
mcopy -i "$out" -m "$expected/DEEP.TXT" ::SUB/DEEPER/DEEP.TXT
mcopy -i "$out" -m "$tmp/PACK.ZIP" ::PACK.ZIP
