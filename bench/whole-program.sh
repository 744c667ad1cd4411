#!/usr/bin/env bash
# What a user waits for: whole `mox` processes driven through a pipe as a
# user drives them, each timed by hyperfine side by side in one run with the
# tool a user would use instead, on a catalogue at the format's limit (65,535
# entries on 2,047 disks), a FAT image of 20,000 files and a folder tree of
# 64,000 files; then each operation on the full catalogue, image and tree
# against the same on half of it (the growth).
#
#   bench/whole-program.sh [build-directory] [scratch-directory]
#
# The build directory (default build/bench) is configured as a Release
# build with the benchmarks and built when the programs are missing. The
# scratch directory (default /dev/shm/mox-whole-program where there is a
# /dev/shm, else $TMPDIR) holds the catalogues, the listings, the image and
# the trees. On a RAM file system the figures are the programs' own; on a
# disk the writing commands also wait for the disk to take what they sync
# (the rebuild makes 36 syncs, which cp does not), so give a scratch
# directory on a disk to see that too.
#
# MOX=/path/to/mox times another build of the program (an older one, say)
# on the same catalogue, image and trees.
#
# Every figure is a median of the runs with the fastest and slowest run
# beside it; a ratio is the median of mox over the median of the other
# side. The machine's load is shown with each group. Exits 1 when a ratio
# is above its limit.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/bench}
if [ -z "${2:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=/dev/shm/mox-whole-program
else
  scratch=${2:-${TMPDIR:-/tmp}/mox-whole-program}
fi
case $build in /*) ;; *) build=$root/$build ;; esac
case $scratch in /*) ;; *) scratch=$root/$scratch ;; esac

missing=()
for tool in hyperfine mkfs.fat mcopy mdir find grep cp awk; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing: ${missing[*]} (Debian: apt-get install -y hyperfine dosfstools mtools)" >&2
  exit 2
fi

mox=${MOX:-$build/console/mox}
generator=$build/bench/mox_bench_catalogue
if [ ! -x "$build/console/mox" ] || [ ! -x "$generator" ]; then
  echo "== building $build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOX_TESTS=OFF -DMOX_BENCH=ON >/dev/null &&
    cmake --build "$build" -j2 --target mox mox-label mox_bench_catalogue >/dev/null || exit 2
fi

rm -rf "$scratch"
mkdir -p "$scratch"/{config/mox/dosdevices,keys,results,copy,rebuild,work}
cd "$scratch"
# The terminal's set is UTF-8; no configuration of the user's; the viewer
# runs through the plain shell; mtools checks nothing of the image.
# The database without -F is USER where the registration runs (work/):
# the folder an older build takes for it, and the data folder of ours.
export LANG=C.UTF-8 LC_ALL=C.UTF-8 XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/work SHELL=/bin/sh MTOOLS_SKIP_CHECK=1
unset COMSPEC

echo "== machine: $(nproc) processors, $(df -T "$scratch" | awk 'NR == 2 { print $2 }') file system at $scratch"
echo "== making the catalogues, the image and the trees"
"$generator" full 2047 65535 >/dev/null || exit 2
"$generator" half 1023 32767 >/dev/null || exit 2
"$generator" --tree tree-full 64 19 50 >/dev/null || exit 2   # 1,280 directories of 50 files
"$generator" --tree tree-half 32 19 50 >/dev/null || exit 2   # 640 directories
for size in full half; do
  files=20000
  [ $size = half ] && files=10000
  "$generator" --tree stage-$size $((files / 500)) 24 20 >/dev/null || exit 2  # directories of 20 files
  rm -f stage-$size/.windows-label
  mkfs.fat -F 16 -n BENCH -C image-$size.img 131072 >/dev/null &&
    mcopy -s -m -i image-$size.img stage-$size/* :: || exit 2
  rm -rf stage-$size
done

# The keys of each command: W or G, the dialogue's lines, the viewer
# (`true`) and CR at the routing question, quit. -A: no archive question.
printf 'w*.TXT\n\rq' >keys/wild-many
printf 'wK0?1?\n\rq' >keys/wild-few
printf 'g55.B\n\rq' >keys/grep-few
printf 'g\n９９版\n\rq' >keys/comment-few
printf 'g\nてきすと\n\rq' >keys/comment-many
printf 'v\rq' >keys/volumes
printf 'l1\n\rq' >keys/contents        # the picker's first volume, VOL-0000
printf 'cyq' >keys/rebuild             # cleanup, yes
printf 'aaynnq' >keys/register        # add, drive A, the disk is right, no archives, no other disk

failed=0
count=0
summary=()

# median and range of one command from hyperfine's CSV (seconds), in ms.
figures() {  # csv row
  awk -F, -v row="$2" 'NR == row + 1 { printf "%.2f ms [%.2f-%.2f]", $4 * 1000, $7 * 1000, $8 * 1000 }' "$1"
}
median() { awk -F, -v row="$2" 'NR == row + 1 { print $4 }' "$1"; }

# compare NAME LIMIT RUNS MOX-COMMAND MOX-PREPARE OTHER-COMMAND OTHER-PREPARE
compare() {
  local name=$1 limit=$2 runs=$3 first=$4 firstPrepare=$5 second=$6 secondPrepare=$7
  count=$((count + 1))
  local csv=results/$count.csv log=results/$count.log
  local load
  load=$(uptime | sed 's/.*load average: //')
  hyperfine --output=pipe --style=none -w 3 -r "$runs" --export-csv "$csv" \
    -p "$firstPrepare" -n mox "$first" -p "$secondPrepare" -n other "$second" >"$log" 2>&1
  if [ ! -s "$csv" ]; then
    echo "$name: hyperfine failed"; cat "$log"; failed=1; return
  fi
  local ratio verdict=ok
  ratio=$(awk -v a="$(median "$csv" 1)" -v b="$(median "$csv" 2)" 'BEGIN { printf "%.2f", a / b }')
  awk -v r="$ratio" -v l="$limit" 'BEGIN { exit !(r > l) }' && { verdict=ABOVE; failed=1; }
  local line
  line=$(printf '%-34s %-26s %-26s %5s (limit %s) %s   load %s' "$name" "$(figures "$csv" 1)" "$(figures "$csv" 2)" \
    "$ratio" "$limit" "$verdict" "$load")
  echo "$line"
  summary+=("$line")
}

# Each command once beforehand, its output read (and the report's, with cat
# as the viewer): a run that did not do its work (a drive map gone wrong, a
# refused command) would be fast for nothing.
check() {  # description command prepare expected-text
  local output
  bash -c "$3" >/dev/null 2>&1
  output=$(bash -c "${2/ -V true / -V cat }" 2>&1)
  if ! grep -a -q -F -- "$4" <<<"$output"; then
    echo "$1: the output lacks \"$4\""; failed=1
  fi
  bash -c "$3" >/dev/null 2>&1
}

mox_search() {  # catalogue keys
  echo "$mox -F $1/BENCH -A -V true < keys/$2"
}

check "Wild *.TXT" "$(mox_search full wild-many)" true "以上  2985 件"
check "comment てきすと" "$(mox_search full comment-many)" true "以上  15780 件"
check "comment てきすと, half" "$(mox_search half comment-many)" true "件"
check "V" "$(mox_search full volumes)" true "2047 個のディスク情報"
check "L" "$(mox_search full contents)" true "VOL-0000"
check "rebuild" "$mox -F rebuild/BENCH < keys/rebuild" "rm -f rebuild/*; cp full/deleted/BENCH.* rebuild/" "の再構成が終了しました"
ln -sfn "$scratch/image-full.img" config/mox/dosdevices/a:
ln -sfn "$scratch/image-half.img" config/mox/dosdevices/b:
printf 'abynnq' >keys/register-b
check "FAT image" "cd work && $mox < ../keys/register" "rm -rf work; mkdir work" "として 20000 件登録しました"
check "FAT image, half" "cd work && $mox < ../keys/register-b" "rm -rf work; mkdir work" "として 10000 件登録しました"
ln -sfn "$scratch/tree-full" config/mox/dosdevices/a:
ln -sfn "$scratch/tree-half" config/mox/dosdevices/b:
check "folder tree" "cd work && $mox < ../keys/register" "rm -rf work; mkdir work" "として 64000 件登録しました"
check "folder tree, half" "cd work && $mox < ../keys/register-b" "rm -rf work; mkdir work" "として 32000 件登録しました"

echo
printf '%-34s %-26s %-26s %s\n' "operation" "mox median [range]" "other median [range]" "ratio"
echo "-- at the limit: mox against grep over the text catalogue"
compare "Wild *.TXT (2,985 hits)" 1.5 30 "$(mox_search full wild-many)" true "grep ' TXT ' full/catalogue.txt" true
compare "Wild K0?1? (387 hits)" 1.3 30 "$(mox_search full wild-few)" true "grep 'K0.1.' full/catalogue.txt" true
compare "Grep 55.B (363 hits)" 1.3 30 "$(mox_search full grep-few)" true "grep '55 *B' full/catalogue.txt" true
compare "comment ９９版 (347 hits)" 1.3 30 "$(mox_search full comment-few)" true "grep '99版' full/catalogue.txt" true
compare "comment てきすと (15,780 hits)" 1.5 30 "$(mox_search full comment-many)" true \
  "grep -e てきすと -e テキスト -e ﾃｷｽﾄ full/catalogue.txt" true
compare "V: the volume list" 1.3 30 "$(mox_search full volumes)" true "grep ' 件\$' full/catalogue.txt" true
compare "L: one volume's contents" 1.3 30 "$(mox_search full contents)" true "grep 'VOL-0000' full/catalogue.txt" true
echo "-- the rebuild after deleting a third of the disks, against cp of the files"
compare "rebuild (1,365 of 2,047 disks kept)" 2.5 30 "$mox -F rebuild/BENCH < keys/rebuild" \
  "rm -f rebuild/*; cp full/deleted/BENCH.* rebuild/" "cp full/deleted/BENCH.* copy/" "rm -f copy/*"
echo "-- registering, against the tools listing the same"
ln -sfn "$scratch/image-full.img" config/mox/dosdevices/a:
compare "FAT image of 20,000 files" 1.1 30 "cd work && $mox < ../keys/register" "rm -rf work; mkdir work" \
  "mdir -/ -a -i image-full.img ::" true
ln -sfn "$scratch/tree-full" config/mox/dosdevices/a:
compare "folder tree of 64,000 files" 1.4 10 "cd work && $mox < ../keys/register" "rm -rf work; mkdir work" \
  "find tree-full -printf '%s %t %p\n'" true

echo "-- growth: mox on the full size against mox on half (32,767 entries on 1,023 disks; 10,000 and 32,000 files)"
for op in wild-many wild-few grep-few comment-few comment-many volumes contents; do
  compare "growth $op" 2.2 30 "$(mox_search full $op)" true "$(mox_search half $op)" true
done
compare "growth rebuild" 2.2 30 "$mox -F rebuild/BENCH < keys/rebuild" \
  "rm -f rebuild/*; cp full/deleted/BENCH.* rebuild/" "$mox -F rebuild/BENCH < keys/rebuild" \
  "rm -f rebuild/*; cp half/deleted/BENCH.* rebuild/"
ln -sfn "$scratch/image-full.img" config/mox/dosdevices/a:
ln -sfn "$scratch/image-half.img" config/mox/dosdevices/b:
compare "growth FAT image" 2.2 30 "cd work && $mox < ../keys/register" "rm -rf work; mkdir work" \
  "cd work && $mox < ../keys/register-b" "rm -rf work; mkdir work"
ln -sfn "$scratch/tree-full" config/mox/dosdevices/a:
ln -sfn "$scratch/tree-half" config/mox/dosdevices/b:
compare "growth folder tree" 2.2 10 "cd work && $mox < ../keys/register" "rm -rf work; mkdir work" \
  "cd work && $mox < ../keys/register-b" "rm -rf work; mkdir work"

echo
echo "load at the end: $(uptime | sed 's/.*load average: //')"
[ $failed -eq 0 ] && echo "every ratio within its limit" || echo "some ratio above its limit"
exit $failed
