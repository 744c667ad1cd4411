#!/usr/bin/env bash
# Builds mox and starts it in a scratch setting of its own under
# build/sample/ (configuration, drive map, database), with the sample floppy
# image made from samples/floppy/ assigned to drive A:, so that pressing A
# and then A registers a real disk at once. Nothing of the user's is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
need=()
for tool in cmake:cmake g++:g++ make:make mkfs.fat:dosfstools mcopy:mtools iconv:libc-bin; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing: ${need[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # A fresh machine's package lists may be out of date: once more after an
  # update, as the test script does.
  $sudo apt-get install -y -q "${need[@]}" >/dev/null ||
    { $sudo apt-get update -q >/dev/null && $sudo apt-get install -y -q "${need[@]}" >/dev/null; } ||
    { echo "could not install: ${need[*]}"; exit 1; }
fi
# The build shows its progress: on a small machine it takes minutes.
echo "== building mox in build/run"
cmake -S "$root" -B "$root/build/run" -DCMAKE_BUILD_TYPE=Release -DMOX_TESTS=OFF -DMOX_BENCH=OFF >/dev/null
cmake --build "$root/build/run" -j"$(nproc 2>/dev/null || echo 2)"
sample="$root/build/sample"
mkdir -p "$sample/config/mox/dosdevices" "$sample/work" "$sample/disks" "$sample/data"
[ -f "$sample/disks/sample.img" ] || "$root/scripts/make-sample-disk.sh" "$sample/disks/sample.img"
ln -sfn "$sample/disks/sample.img" "$sample/config/mox/dosdevices/a:"
export XDG_CONFIG_HOME="$sample/config"
export XDG_DATA_HOME="$sample/data"
export PATH="$root/build/run/tools:$PATH"
cd "$sample/work"
exec "$root/build/run/console/mox" "$@"
