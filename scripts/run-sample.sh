#!/usr/bin/env bash
# Builds mox and starts it in a scratch setting of its own (configuration,
# drive map and database under build/sample/), so that trying it touches
# nothing of the user's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
if ! command -v cmake >/dev/null || ! command -v g++ >/dev/null; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y -q cmake g++ make >/dev/null
fi
cmake -S "$root" -B "$root/build/run" -DCMAKE_BUILD_TYPE=Release -DMOX_TESTS=OFF -DMOX_BENCH=OFF >/dev/null
cmake --build "$root/build/run" -j"$(nproc 2>/dev/null || echo 2)" --target mox >/dev/null
sample="$root/build/sample"
mkdir -p "$sample/config/mox" "$sample/work"
export XDG_CONFIG_HOME="$sample/config"
cd "$sample/work"
exec "$root/build/run/console/mox" "$@"
