#!/usr/bin/env bash
# Installs what the build and the tests need (when missing), builds the native
# program, the same under AddressSanitizer and UndefinedBehaviorSanitizer, the
# same as a Release build, and the Windows cross build, runs every test of all
# four (the Windows tests under wine), then the fuzz targets for a minute.
# Prints each run's summary; fails when any fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

packages=(cmake g++ make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
          mingw-w64 wine wine64 tmux dosfstools mtools lhasa jlha-utils zip unzip arc
          clang libclang-rt-14-dev)
packages+=(genisoimage python3)  # the CD-ROM images and the containers of the image tests
packages+=(strace)  # the I/O errors injected into a walk
packages+=(fdisk)  # sfdisk: the PC/AT partition tables of the image tests
packages+=(liblhasa-dev zlib1g-dev libz-mingw-w64-dev)  # LZH and ZIP members taken out (native, Windows)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -q "${missing[@]}" >/dev/null ||
    { $sudo apt-get update -q >/dev/null && $sudo apt-get install -y -q "${missing[@]}" >/dev/null; } ||
    { echo "could not install: ${missing[*]}"; exit 1; }
fi

status=0
summaries=()

run_suite() {  # name build-dir ctest-args cmake-args...
  local name=$1 dir=$2 ctest_args=$3
  shift 3
  echo "== $name: configure and build"
  if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DMOX_WERROR=ON "$@" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; summaries+=("$name: configure FAILED"); status=1; return
  fi
  if ! cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1; then
    tail -n 60 "$dir.build.log"; summaries+=("$name: build FAILED"); status=1; return
  fi
  echo "== $name: tests"
  local log="$dir.ctest.log"
  # shellcheck disable=SC2086
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" $ctest_args >"$log" 2>&1
  local rc=$?
  # Failures in full, then the runner's own summary.
  if [ $rc -ne 0 ]; then cat "$log"; status=1; fi
  sed -n '/tests passed/,$p' "$log"
  summaries+=("$name: $(grep -E 'tests passed' "$log" | tail -n 1)")
}

mkdir -p build
run_suite native build/native ""
run_suite sanitize build/sanitize "" -DMOX_SANITIZE=ON -DMOX_BENCH=OFF
# Everything once more as a Release build, benchmarks included: here
# warnings are errors in every build type (MOX_WERROR), and the optimiser sees code the Debug builds
# do not. Its tests take seconds.
run_suite release build/release "" -DCMAKE_BUILD_TYPE=Release

# shellcheck source=scripts/wine-env.sh
. "$root/scripts/wine-env.sh"
mox_wine_start
# Under load, wine now and then ends a command interpreter with -1 before it
# has run its command (seen about once in six full runs, in a different test
# each time, never alone): a Windows test that fails is run once more. The
# log keeps both runs, and a test that fails twice fails the suite.
run_suite windows build/mingw "--repeat until-pass:2" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DMOX_BENCH=OFF \
  -DMOX_NATIVE_MOX="$root/build/native/console/mox"
mox_wine_stop

# The readers of outside bytes (archives, FAT images) under libFuzzer for a
# bounded time: about a minute in all.
echo "== fuzz"
if MOX_WERROR=ON ./scripts/fuzz.sh 45 >build/fuzz.log 2>&1; then
  summaries+=("fuzz: $(grep -c ': passed' build/fuzz.log) targets passed, $(grep -o '== fuzz: [0-9]*s' build/fuzz.log | tail -n 1 | grep -o '[0-9]*s')")
else
  cat build/fuzz.log | tail -n 80
  summaries+=("fuzz: FAILED")
  status=1
fi
grep -E ': (passed|FAILED)' build/fuzz.log

# The packages of a release (Release builds of their own, reused by the
# next run), checked as a user gets them: scripts/check-packages.sh.
echo "== packages"
packages_start=$SECONDS
if MOX_JOBS=$jobs ./scripts/package.sh >build/packages.log 2>&1 && ./scripts/check-packages.sh >>build/packages.log 2>&1; then
  summaries+=("packages: $(grep -c '^ok ' build/packages.log) checks passed, $((SECONDS - packages_start))s")
else
  tail -n 80 build/packages.log
  summaries+=("packages: FAILED")
  status=1
fi
grep -E '^(ok|FAILED|skipped)' build/packages.log

echo
echo "== summary"
for s in "${summaries[@]}"; do echo "$s"; done
exit $status
