#!/usr/bin/env bash
# Makes the sample floppy image (1.44 MB, FAT12, labelled MOXSAMPLE) from
# samples/floppy/: directories and files as they are, the comment files
# (_.hi) converted to CP932 as DOS editors wrote them.
#   make-sample-disk.sh OUTPUT.img
set -euo pipefail
out=$1
src="$(cd "$(dirname "$0")/.." && pwd)/samples/floppy"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rm -f "$out"
mkfs.fat -C -n MOXSAMPLE "$out" 1440 >/dev/null
export MTOOLS_SKIP_CHECK=1
(cd "$src" && find . -mindepth 1 -type d | sort) | while read -r d; do
  mmd -i "$out" "::${d#./}"
done
(cd "$src" && find . -type f | sort) | while read -r f; do
  rel=${f#./}
  # Fixed dates, so that every build of the image is the same disk.
  if [ "$(basename "$rel")" = "_.hi" ]; then
    iconv -f UTF-8 -t CP932 "$src/$rel" > "$tmp/file"
  else
    cp "$src/$rel" "$tmp/file"
  fi
  touch -d '1993-04-01 12:00:00' "$tmp/file"
  mcopy -i "$out" -m "$tmp/file" "::$rel"
done
