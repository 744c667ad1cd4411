#!/usr/bin/env bash
# A shelf of 100 floppy images (1.44 MB, a few dozen files each) made by
# mkfs.fat and mtools: registered whole, then `--update` of the same shelf
# when nothing changed (each image's size, time and CRC-32 against the
# source table, no walk) and when every image changed. Run with a Release
# build of mox:
#
#   bench/shelf_update_bench.sh [build folder, default build/release]
#
# Prints hyperfine's table and what an unchanged image costs against one
# registered again.
. "$(dirname "$0")/hyperfine_setup.sh"

mkdir -p files shelf
for f in $(seq 1 40); do head -c $((f * 311)) /dev/urandom >"files/F$f.DAT"; done
for i in $(seq -w 1 100); do
  mkfs.fat -C -n "SHELF$i" "shelf/disk$i.img" 1440 >/dev/null
  mcopy -i "shelf/disk$i.img" files/* ::
done
"$mox" --register --database DB shelf/*.img >/dev/null

hyperfine -N --warmup 1 --export-json result.json \
  --prepare "sh -c 'rm -f NEW.*'" --prepare true --prepare "sh -c 'touch shelf/*.img'" \
  -n 'register the shelf' "$mox --register --database NEW $(echo shelf/*.img)" \
  -n 'update, nothing changed' "$mox --register --update --database DB $(echo shelf/*.img)" \
  -n 'update, every image changed' "$mox --register --update --database DB $(echo shelf/*.img)"
python3 - <<'PY'
import json
r = {x["command"]: x["mean"] for x in json.load(open("result.json"))["results"]}
same, changed = r["update, nothing changed"], r["update, every image changed"]
print(f"an unchanged image: {same * 10:.2f} ms, one read again: {changed * 10:.2f} ms ({same / changed:.2f} of it)")
PY
