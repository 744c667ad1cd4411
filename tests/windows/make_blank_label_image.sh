#!/usr/bin/env bash
# A 720 KB floppy image without a volume label (mkfs.fat without -n), with
# two files: the drop test registers it under a generated label.
#   make_blank_label_image.sh OUTPUT.img
set -euo pipefail
out=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rm -f "$out"
mkfs.fat -C "$out" 720 >/dev/null
export MTOOLS_SKIP_CHECK=1
printf 'first\r\n' >"$tmp/ONE.TXT"
printf 'second\r\n' >"$tmp/TWO.TXT"
touch -d '1993-04-01 12:00:00' "$tmp/ONE.TXT" "$tmp/TWO.TXT"
mcopy -i "$out" -m "$tmp/ONE.TXT" "$tmp/TWO.TXT" ::
