# Sourced by the hyperfine benchmarks of the built mox, with the caller's
# arguments: $root (the source tree), $mox of the build folder named by the
# first argument (default build/release), hyperfine present, and a scratch
# folder $work, removed at exit, as the working directory, with the
# environment that keeps mtools quiet and dates the same everywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/release}
mox="$root/$build/console/mox"
[ -x "$mox" ] || { echo "no $mox: cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release && cmake --build $build" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 TZ=UTC XDG_CONFIG_HOME="$work/config"
cd "$work"
