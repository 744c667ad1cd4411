# Sourced by a test runner (sh or bash) around the Windows tests:
#
#   . scripts/wine-env.sh
#   mox_wine_start
#   ctest --test-dir build/mingw ...
#   mox_wine_stop
#
# Under sh, which cannot tell a sourced file its own path, source it from the
# top of the tree or set MOX_ROOT to it first.
#
# mox_wine_start makes the throw-away wine prefix that cmake/wine-run.sh uses
# (once, about 10 s) and keeps a wineserver running for it, so that each
# Windows test program then starts in a fraction of a second instead of
# seconds. mox_wine_stop ends that server, and only when mox_wine_start
# started it: a server that was already running belongs to another run.

if [ -n "${MOX_ROOT:-}" ]; then
  mox_wine_run_script="$MOX_ROOT/cmake/wine-run.sh"
elif [ -n "${BASH_SOURCE:-}" ]; then
  mox_wine_run_script="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake/wine-run.sh"
else
  mox_wine_run_script="$PWD/cmake/wine-run.sh"
fi

mox_wineserver() {
  if [ -x /usr/lib/wine/wineserver64 ]; then
    WINEPREFIX="$MOX_WINEPREFIX" /usr/lib/wine/wineserver64 "$@"
  else
    WINEPREFIX="$MOX_WINEPREFIX" wineserver "$@"
  fi
}

mox_wine_start() {
  if [ -z "${MOX_WINEPREFIX:-}" ]; then
    MOX_WINEPREFIX="${TMPDIR:-/tmp}/mox-wineprefix-$(id -u)"
  fi
  export MOX_WINEPREFIX
  MOX_WINESERVER_OURS=0
  mkdir -p "$MOX_WINEPREFIX" || return 1
  # A new prefix is made whole before a server is kept for it: its registry
  # reaches its files (system.reg and the others, which the drive tests copy)
  # only when the server that made it ends.
  if [ ! -f "$MOX_WINEPREFIX/.mox-prefix-ready" ] || [ ! -f "$MOX_WINEPREFIX/system.reg" ]; then
    if ! "$mox_wine_run_script" cmd.exe /c exit 0 >/dev/null 2>&1; then
      echo "mox_wine_start: wine does not run in $MOX_WINEPREFIX" >&2
      return 1
    fi
    mox_wineserver -w >/dev/null 2>&1
    if [ ! -f "$MOX_WINEPREFIX/system.reg" ]; then
      echo "mox_wine_start: the new prefix $MOX_WINEPREFIX has no registry files" >&2
      return 1
    fi
  fi
  # Exit status 2: a server for this prefix is running already. One that a
  # single wine start left behind ends a few seconds after it; one that is
  # still there after that is kept by another run, and this run shares it.
  mox_wait=0
  while :; do
    # Not on our output: a reader of it would wait for the server's end.
    if mox_wineserver -p </dev/null >/dev/null 2>&1; then
      MOX_WINESERVER_OURS=1
      break
    fi
    [ "$mox_wait" -ge 10 ] && break
    sleep 0.5
    mox_wait=$((mox_wait + 1))
  done
  # The first start creates the prefix, and starts wine's own services with
  # no test's output as theirs.
  if ! "$mox_wine_run_script" cmd.exe /c exit 0 >/dev/null 2>&1; then
    echo "mox_wine_start: wine does not run in $MOX_WINEPREFIX" >&2
    mox_wine_stop
    return 1
  fi
  return 0
}

mox_wine_stop() {
  if [ "${MOX_WINESERVER_OURS:-0}" = 1 ]; then
    mox_wineserver -k >/dev/null 2>&1
    MOX_WINESERVER_OURS=0
  fi
  return 0
}
