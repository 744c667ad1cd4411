#!/usr/bin/env bash
# Builds the two packages of a release into build/packages/:
#   mox_<version>_amd64.deb  the Debian package (native Release build, CPack)
#   mox_<version>_win64.zip  the Windows folder (MinGW-w64 cross build, CPack)
# Installs what the builds need when it is missing (apt-get). The build
# folders (build/package-native, build/package-mingw) stay, so a second run
# rebuilds only what changed. scripts/check-packages.sh checks the result.
# MOX_JOBS sets the number of parallel compiles (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${MOX_JOBS:-$(nproc 2>/dev/null || echo 2)}
out="$root/build/packages"

# dpkg-shlibdeps (dpkg-dev) and file find the package's dependencies.
need=()
for tool in cmake:cmake g++:g++ make:make x86_64-w64-mingw32-g++-posix:mingw-w64 \
            dpkg-shlibdeps:dpkg-dev dpkg-buildflags:dpkg-dev file:file gzip:gzip; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
# The libraries that unpack LZH and ZIP members: liblhasa and zlib for the
# Debian package, MinGW's zlib linked into the Windows programs.
for p in liblhasa-dev zlib1g-dev libz-mingw-w64-dev pkg-config; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -q "${need[@]}" >/dev/null ||
    { $sudo apt-get update -q >/dev/null && $sudo apt-get install -y -q "${need[@]}" >/dev/null; }
fi

# The changelog's date is the last commit's, so that a package built twice
# from one commit is the same.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH=$epoch
fi

version_of() {  # build-dir
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# build-dir generator cmake-args...: configures, builds, runs CPack and
# copies the package into build/packages/.
package() {
  local dir=$1 generator=$2
  shift 2
  echo "== $generator: configure and build ($dir)"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMOX_TESTS=OFF -DMOX_BENCH=OFF "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1 || { tail -n 60 "$dir.build.log"; return 1; }
  echo "== $generator: package"
  rm -rf "$dir/cpack"
  (cd "$dir" && cpack -G "$generator" -B "$dir/cpack") >"$dir.cpack.log" 2>&1 || { cat "$dir.cpack.log"; return 1; }
  local file
  for file in "$dir"/cpack/mox_*; do
    [ -f "$file" ] && cp "$file" "$out/" && echo "$out/$(basename "$file")"
  done
}

mkdir -p "$out" "$root/build"
rm -f "$out"/mox_*

# Debian's hardening flags, as a Debian build of the package would have them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
package "$root/build/package-native" DEB \
  "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
package "$root/build/package-mingw" ZIP \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"

version=$(version_of "$root/build/package-native")
for f in "mox_${version}_amd64.deb" "mox_${version}_win64.zip"; do
  [ -f "$out/$f" ] || { echo "package.sh: $f was not made" >&2; exit 1; }
done
echo "== packages of MOX $version in $out"
