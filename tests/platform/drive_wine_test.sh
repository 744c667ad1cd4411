#!/bin/sh
# Runs the native-drive tests of drive_test.exe under wine, with a scratch
# directory mapped to drive M: (a link in dosdevices, which a Windows program
# cannot make).
#
#   drive_wine_test.sh WINE_RUN_SCRIPT DRIVE_TEST_EXE
#
# Wine's mount manager learns the drives when it starts and keeps the label
# that it read then, and the shared prefix's server may be running already
# (scripts/wine-env.sh keeps one). So the test gets a prefix of its own that
# borrows the shared one's registry and C: drive, and the link is there
# before its server starts. Nothing of the shared prefix is changed.
set -u
run=$1
test=$2

shared=${MOX_WINEPREFIX:-${TMPDIR:-/tmp}/mox-wineprefix-$(id -u)}
# The first start makes the shared prefix.
MOX_WINEPREFIX=$shared "$run" cmd.exe /c exit 0 >/dev/null 2>&1 ||
  { echo "drive_wine_test.sh: wine does not run in $shared" >&2; exit 1; }

if [ -x /usr/lib/wine/wineserver64 ]; then
  wineserver=/usr/lib/wine/wineserver64
else
  wineserver=wineserver
fi

own=$(mktemp -d "${TMPDIR:-/tmp}/mox-drive-prefix.XXXXXX") || exit 1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mox-native-drive.XXXXXX") || { rm -rf "$own"; exit 1; }
cleanup() {
  WINEPREFIX=$own "$wineserver" -k >/dev/null 2>&1
  WINEPREFIX=$own "$wineserver" -w >/dev/null 2>&1
  # rm does not follow the links in dosdevices: C: stays as it is.
  rm -rf "$own" "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The update timestamp too: without it wine would update the borrowed C:.
for f in system.reg user.reg userdef.reg .update-timestamp; do
  cp "$shared/$f" "$own/$f" || exit 1
done
mkdir "$own/dosdevices"
ln -s "$shared/drive_c" "$own/dosdevices/c:"
ln -s / "$own/dosdevices/z:"
ln -s "$scratch" "$own/dosdevices/m:"
touch "$own/.mox-prefix-ready"

# The test empties only a drive with this marker; the label is what wine
# reads when its mount manager starts.
: >"$scratch/.mox-scratch"
printf 'NATIVE01\n' >"$scratch/.windows-label"

MOX_WINEPREFIX=$own MOX_TEST_NATIVE_DRIVE=m "$run" "$test" --gtest_filter='NativeDriveTest.*'
