#!/usr/bin/env bash
# Registering disk images in containers against mdir listing the raw FAT
# volume inside: a D88 of a PC-98 2HD floppy (1232 KiB) and a 100 MB
# hard disk (PC/AT table, one FAT16 partition) named by its partition.
# Run with a Release build of mox:
#
#   bench/images_bench.sh [build folder, default build/release]
#
# Prints hyperfine's table and the ratios of the container's registration
# to mdir and to registering the raw volume the same way (the cost of the
# container itself; the goal is at most 1.3).
. "$(dirname "$0")/hyperfine_setup.sh"

# A tree of a few hundred files in a dozen directories.
mkdir -p tree
for d in $(seq 1 40); do
  mkdir -p "tree/DIR$d/SUB"
  for f in $(seq 1 20); do head -c $((f * 97)) /dev/urandom >"tree/DIR$d/F$f.DAT"; done
  for f in $(seq 1 5); do printf 'x' >"tree/DIR$d/SUB/S$f.TXT"; done
done

mkfs.fat -n BENCH2HD -S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE -C floppy.hdm 1232 >/dev/null
for d in $(seq 1 12); do mcopy -s -i floppy.hdm "tree/DIR$d" ::; done
python3 "$root/tests/disks/make_containers.py" d88 floppy.hdm floppy.d88 --sector-size 1024 --spt 8 --heads 2 --shuffle

mkfs.fat -n BENCHHDD -F 16 -C part.img 102400 >/dev/null
mcopy -s -i part.img tree/* ::
python3 "$root/tests/disks/make_containers.py" mbr disk.img part.img part.img part.img >offsets.txt
offset=$(cut -d' ' -f1 offsets.txt)

# The catalogue where the user keeps it (beside the images, on the disk
# this runs on), and in memory (/dev/shm): registering makes the catalogue
# durable, a dozen waits for the disk that mdir, which writes nothing, has
# no counterpart for; in memory those cost nothing, and what is left is the
# reading of the image that mdir does too.
memory=
if [ -d /dev/shm ] && [ -w /dev/shm ]; then memory=$(mktemp -d -p /dev/shm); fi
trap 'rm -rf "$work" ${memory:+"$memory"}' EXIT
memdb=${memory:+$memory/DB}

set -- -n 'mox d88' "$mox --register --no-write --database DB floppy.d88" \
  -n 'mox raw floppy' "$mox --register --no-write --database DB floppy.hdm" \
  -n 'mdir floppy' "mdir -/ -a -i floppy.hdm ::" \
  -n 'mox hdd#1' "$mox --register --no-write --database DB disk.img#1" \
  -n 'mox raw partition' "$mox --register --no-write --database DB part.img" \
  -n 'mdir hdd' "mdir -/ -a -i disk.img@@$offset ::"
if [ -n "$memdb" ]; then
  set -- "$@" -n 'mox d88, catalogue in memory' "$mox --register --no-write --database $memdb floppy.d88" \
    -n 'mox hdd#1, catalogue in memory' "$mox --register --no-write --database $memdb disk.img#1"
fi
hyperfine -N --warmup 3 --export-json result.json --prepare "sh -c 'rm -f DB.* ${memdb:+$memdb.*}'" "$@"
python3 - <<'PY'
import json
r = {x["command"]: x["mean"] for x in json.load(open("result.json"))["results"]}
for mox, raw, mdir in (("mox d88", "mox raw floppy", "mdir floppy"), ("mox hdd#1", "mox raw partition", "mdir hdd")):
    print(f"{mox}: {r[mox] * 1000:.1f} ms; against {mdir} {r[mox] / r[mdir]:.2f}, against {raw} {r[mox] / r[raw]:.2f}")
    memory = mox + ", catalogue in memory"
    if memory in r:
        print(f"{memory}: {r[memory] * 1000:.1f} ms; against {mdir} {r[memory] / r[mdir]:.2f}"
              f" (the goal: at most 1.3); the catalogue made durable costs {(r[mox] - r[memory]) * 1000:.1f} ms")
PY
