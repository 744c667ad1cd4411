#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each archive reader for a bounded
# time, all side by side: about a minute in all. The FAT image reader, the
# floppy containers, the partition tables and the CD-ROM reader are fuzzed
# the same way, with small images made by mkfs.fat, mtools,
# tests/disks/make_containers.py and genisoimage. The seed corpus is
# the LZH fixtures of tests/fixtures and archives made here by jlha, zip and arc
# when they are installed. Fails on any crash, hang or sanitizer report; the
# input that caused it is left in the build folder (crash-*, timeout-*).
#
#   scripts/fuzz.sh [seconds per target, default 50]
#   (MOX_FUZZ_BUILD names the build folder, default build/fuzz)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-50}
build=${MOX_FUZZ_BUILD:-"$root/build/fuzz"}
fixtures="$root/tests/fixtures/lzh"

# clang and its libFuzzer runtime (Debian: libclang-rt-14-dev beside clang-14).
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  echo "== installing clang and the libFuzzer runtime"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -q clang libclang-rt-dev >/dev/null ||
    { $sudo apt-get update -q >/dev/null && $sudo apt-get install -y -q clang libclang-rt-dev >/dev/null; } ||
    { echo "could not install clang"; exit 1; }
fi

echo "== fuzz: configure and build"
mkdir -p "$build"
if ! cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DMOX_WERROR="${MOX_WERROR:-OFF}" >"$build/configure.log" 2>&1 ||
   ! cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" >"$build/build.log" 2>&1; then
  cat "$build/configure.log" "$build/build.log" | tail -n 60
  exit 1
fi

# Seeds: copies, since libFuzzer adds what it finds to its first corpus
# folder.
seeds="$build/seeds"
rm -rf "$seeds" "$build/made"
mkdir -p "$seeds/lzh" "$seeds/zip" "$seeds/arc" "$seeds/fat" "$seeds/floppy" "$seeds/partition" "$seeds/iso" \
         "$seeds/unpack" "$seeds/source_table" "$build/made/DOCS"
[ -d "$fixtures" ] || { echo "fuzz.sh: the LZH fixtures are missing: $fixtures" >&2; exit 1; }
find "$fixtures" -type f ! -name 'README*' ! -name '*.md' | while read -r f; do
  cp "$f" "$seeds/lzh/$(basename "$(dirname "$f")")-$(basename "$f")"
done
# The ZIP forms of the tests' fixtures (a pipe, ZIP64, prefixed) seed the ZIP reader.
find "$root/tests/fixtures/zip" -type f -name '*.zip' 2>/dev/null | while read -r f; do
  cp "$f" "$seeds/zip/fixture-$(basename "$f")"
done
(
  cd "$build/made" || exit
  echo hello >README.TXT
  head -c 3000 /dev/zero | tr '\0' m >DOCS/MEMO.TXT
  if command -v jlha >/dev/null; then
    for level in 0 1 2; do jlha "a${level}q" "$seeds/lzh/jlha$level.lzh" README.TXT DOCS >/dev/null 2>&1; done
  fi
  if command -v zip >/dev/null; then
    zip -q -r "$seeds/zip/tree.zip" README.TXT DOCS
    zip -q - README.TXT DOCS/MEMO.TXT | cat >"$seeds/zip/stream.zip"
  fi
  if command -v arc >/dev/null; then
    arc a "$seeds/arc/both.arc" README.TXT DOCS/MEMO.TXT >/dev/null 2>&1
  fi
  # Small FAT images: a 160 KiB floppy with a tree, a label and a hidden
  # file, and the same without its parameter block (a DOS 1 disk).
  if command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null; then
    export MTOOLS_SKIP_CHECK=1
    img="$seeds/fat/tree.img"
    mkfs.fat -C -n FUZZDISK01 "$img" 160 >/dev/null
    mmd -i "$img" ::DOCS ::DOCS/SUB
    mcopy -i "$img" README.TXT ::README.TXT
    mcopy -i "$img" DOCS/MEMO.TXT ::DOCS/SUB/MEMO.TXT
    mattrib -i "$img" +h ::README.TXT
    cp "$img" "$seeds/fat/nobpb.img"
    printf '\0%.0s' $(seq 11 35) | dd of="$seeds/fat/nobpb.img" bs=1 seek=11 conv=notrunc 2>/dev/null
    # The same floppy in each container, and two small ones as partitions
    # of a PC/AT and of a PC-98 (HDI) hard disk.
    wrap="python3 $root/tests/disks/make_containers.py"
    geometry="--sector-size 512 --spt 8 --heads 1"
    $wrap d88 "$img" "$seeds/floppy/tree.d88" $geometry --shuffle
    $wrap d88 "$img" "$seeds/floppy/cylinders.d88" --sector-size 512 --spt 8 --heads 2 --cylinder-tracks
    $wrap fdi "$img" "$seeds/floppy/tree.fdi" $geometry
    $wrap nfd0 "$img" "$seeds/floppy/tree.nfd" $geometry
    $wrap nfd1 "$img" "$seeds/floppy/tree-r1.nfd" $geometry
    mkfs.fat -C -n PART2 "$build/made/p2.img" 64 >/dev/null
    $wrap mbr "$seeds/partition/mbr.img" "$img" "$build/made/p2.img" "$build/made/p2.img" --align 8 >/dev/null
    $wrap pc98 "$build/made/pc98.img" "$img" "$build/made/p2.img" --heads 1 --spt 8 >/dev/null
    $wrap hdi "$build/made/pc98.img" "$seeds/partition/pc98.hdi" --sector-size 512 --spt 8 --heads 1
  fi
  # CD-ROM images, from their descriptors on (the target puts the input at
  # sector 16): plain ISO names, and Joliet with long names that DOS cuts
  # alike in long directories; without the padding at the end, which only
  # makes them longer than the inputs the target takes.
  if command -v genisoimage >/dev/null; then
    mkdir -p iso/DOCS iso/long-directory-name/long-directory-name-2
    cp README.TXT iso/ && cp DOCS/MEMO.TXT iso/DOCS/
    for n in 1 2 3; do echo "$n" >"iso/long-directory-name/long-joliet-file-name$n.textfile"; done
    echo deep >iso/long-directory-name/long-directory-name-2/deep-file-name.text
    genisoimage -quiet -no-pad -V FUZZCD -o "$build/made/plain.iso" README.TXT DOCS 2>/dev/null &&
      tail -c +32769 "$build/made/plain.iso" >"$seeds/iso/plain.bin"
    genisoimage -quiet -no-pad -J -V FUZZCD -o "$build/made/cd.iso" iso 2>/dev/null &&
      tail -c +32769 "$build/made/cd.iso" >"$seeds/iso/joliet.bin"
  fi
)

# The unpacking takes the archive seeds after a byte that names their format.
for pair in 0:lzh 1:zip 2:arc; do
  for f in "$seeds/${pair#*:}"/*; do
    [ -f "$f" ] && { printf "\\$(printf '%03o' "${pair%%:*}")"; cat "$f"; } >"$seeds/unpack/${pair#*:}-$(basename "$f")"
  done
done

# A source table of two records, the first freed: only this program
# writes the format.
{
  printf 'MOX SRC\032\001\000\020\000\160\000\000\000'
  printf '\377\377\000\000\001\001\010\000'; head -c 32 /dev/zero; printf '/a/b.img'
  printf '\003\000\002\000\001\001\010\000'; head -c 32 /dev/zero; printf '/a/c.hdi'
} >"$seeds/source_table/two.src"

echo "== fuzz: ${seconds}s per reader"
start=$(date +%s)
formats=(lzh zip arc fat floppy partition iso unpack source_table)
pids=()
for format in "${formats[@]}"; do
  corpus="$build/corpus-$format"
  mkdir -p "$corpus"
  (cd "$build" && exec "./${format}_fuzz" -max_total_time="$seconds" -timeout=5 -max_len=$(case $format in fat|floppy|partition|iso) echo 250000;; *) echo 65536;; esac) \
     -print_final_stats=1 "$corpus" "$seeds/$format" >"$build/$format.log" 2>&1) &
  pids+=($!)
done
status=0
for i in "${!formats[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/${formats[$i]}.log" | grep -o '[0-9]*$')
    echo "${formats[$i]}: passed, ${runs:-?} inputs"
  else
    echo "${formats[$i]}: FAILED"
    tail -n 40 "$build/${formats[$i]}.log"
    status=1
  fi
done
echo "== fuzz: $(($(date +%s) - start))s"
exit $status
