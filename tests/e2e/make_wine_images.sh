#!/usr/bin/env bash
# Makes the disks of wine_images_test.sh on the build host, by mkfs.fat,
# mtools and tests/disks/make_containers.py:
#
#   make_wine_images.sh OUTPUT_DIRECTORY
#
#   floppy.img  the sample floppy (scripts/make-sample-disk.sh), raw
#   floppy.d88  the same in a D88 container, its sectors shuffled
#   part1.img   a FAT16 volume of PC-98 geometry
#   part2.img   a FAT12 volume of PC-98 geometry: directories, a hidden
#               file, a comment file in CP932
#   disk.hdi    an HDI of a PC-98 hard disk holding part1 and part2
set -euo pipefail
out=$1
root="$(cd "$(dirname "$0")/../.." && pwd)"
containers="$root/tests/disks/make_containers.py"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export MTOOLS_SKIP_CHECK=1 TZ=UTC
mkdir -p "$out"

bash "$root/scripts/make-sample-disk.sh" "$out/floppy.img"
python3 "$containers" d88 "$out/floppy.img" "$out/floppy.d88" --sector-size 512 --spt 18 --heads 2 --shuffle

# 8 heads of 17 sectors: the partitions from cylinder 1, their boot sectors
# naming that geometry.
rm -f "$out/part1.img" "$out/part2.img"
mkfs.fat -F 16 -g 8/17 -h 136 -i 11111111 -n PC98A -C "$out/part1.img" 10880 >/dev/null
mkfs.fat -F 12 -g 8/17 -h 1496 -i 22222222 -n PC98B -C "$out/part2.img" 4352 >/dev/null
mkdir -p "$tmp/one" "$tmp/two/TOOLS/SUB"
printf 'first partition\r\n' >"$tmp/one/AUTOEXEC.BAT"
printf 'read me\r\n' >"$tmp/two/README.TXT"
printf 'README   TXT %s\r\n' "$(printf '最初に読む' | iconv -f UTF-8 -t CP932)" >"$tmp/two/_.hi"
head -c 40000 /dev/zero | tr '\0' 'x' >"$tmp/two/TOOLS/BIG.EXE"
printf 'deep\r\n' >"$tmp/two/TOOLS/SUB/DEEP.DOC"
printf 'secret' >"$tmp/two/TOOLS/HIDDEN.SYS"
touch -d '1994-03-04 05:06:08' "$tmp/one/AUTOEXEC.BAT" "$tmp/two/README.TXT" "$tmp/two/_.hi"
touch -d '1995-06-07 08:09:10' "$tmp/two/TOOLS/BIG.EXE" "$tmp/two/TOOLS/SUB/DEEP.DOC" "$tmp/two/TOOLS/HIDDEN.SYS"
(cd "$tmp/one" && mcopy -s -m -i "$out/part1.img" AUTOEXEC.BAT ::)
(cd "$tmp/two" && mcopy -s -m -i "$out/part2.img" README.TXT _.hi TOOLS ::)
mattrib -i "$out/part2.img" +h ::TOOLS/HIDDEN.SYS
python3 "$containers" pc98 "$tmp/dump.img" "$out/part1.img" "$out/part2.img" --heads 8 --spt 17 >/dev/null
python3 "$containers" hdi "$tmp/dump.img" "$out/disk.hdi" --sector-size 512 --spt 17 --heads 8
