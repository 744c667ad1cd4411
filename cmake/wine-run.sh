#!/bin/sh
# Runs one Windows program under wine64 (the cross build's test emulator) and
# exits with the program's exit code.
#
# The wine prefix is a throw-away one of our own, never the user's: MOX_WINEPREFIX
# when set, else ${TMPDIR:-/tmp}/mox-wineprefix-<uid>. The first start creates
# it (about 10 s), quietly and without a display; parallel test runs wait for
# that on a lock. scripts/wine-env.sh keeps a wineserver running across a whole
# test run, so each later start costs a fraction of a second.
set -u

if [ -z "${MOX_WINEPREFIX:-}" ]; then
  MOX_WINEPREFIX="${TMPDIR:-/tmp}/mox-wineprefix-$(id -u)"
fi
WINEPREFIX=$MOX_WINEPREFIX
WINEARCH=win64
WINEDEBUG="${MOX_WINEDEBUG:--all}"
# No Mono or Gecko: their installers would ask with a dialog.
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES

if [ -x /usr/lib/wine/wine64 ]; then
  wine=/usr/lib/wine/wine64
elif command -v wine64 >/dev/null 2>&1; then
  wine=wine64
else
  echo "wine-run.sh: wine64 not found (Debian package wine64)" >&2
  exit 127
fi

ready="$WINEPREFIX/.mox-prefix-ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      log="$WINEPREFIX.boot.log"
      # No display: nothing may open a window while the prefix is made.
      if env -u DISPLAY -u WAYLAND_DISPLAY "$wine" wineboot.exe -i >"$log" 2>&1 &&
         env -u DISPLAY -u WAYLAND_DISPLAY "$wine" reg.exe add 'HKCU\Software\Wine\Drivers' \
           /v Graphics /d null /f >>"$log" 2>&1; then
        # The null graphics driver lets the window program's tests run
        # without a display.
        touch "$ready"
      else
        echo "wine-run.sh: could not create the wine prefix $WINEPREFIX (see $log)" >&2
        exit 1
      fi
    fi
  ) 9>"$WINEPREFIX.lock" || exit 1
fi

exec "$wine" "$@"
