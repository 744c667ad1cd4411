#!/usr/bin/env bash
# Checks the packages that scripts/package.sh made, as a user gets them:
#   - the .deb: lintian finds no error and no warning; unpacked into a
#     scratch root (dpkg -x), its programs report the package's version, its
#     manual pages render without a warning, and the installed mox registers
#     the sample floppy and a copy without a label (which the installed
#     mox-label labels), then finds its files, in the menu and with --wild;
#   - the zip: the files it must hold, its texts as Windows editors read
#     them, and, where wine runs, its programs start from an unpacked copy.
# Prints one "ok" or "FAILED" line per check; exits 1 when any failed.
#   check-packages.sh [DEB [ZIP]]   (default: build/packages/mox_*)
# The wine prefix is MOX_WINEPREFIX (scripts/wine-env.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
deb=${1:-$(ls "$root"/build/packages/mox_*_amd64.deb 2>/dev/null | head -n 1)}
zip=${2:-$(ls "$root"/build/packages/mox_*_win64.zip 2>/dev/null | head -n 1)}

need=()
for tool in man:man-db lintian:lintian mkfs.fat:dosfstools mcopy:mtools unzip:unzip; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -q "${need[@]}" >/dev/null ||
    { $sudo apt-get update -q >/dev/null && $sudo apt-get install -y -q "${need[@]}" >/dev/null; }
fi

failed=0
check() {  # description command...: runs the command, says ok or FAILED
  local what=$1
  shift
  local output
  if output=$("$@" 2>&1); then
    echo "ok $what"
  else
    echo "FAILED $what"
    [ -n "$output" ] && printf '%s\n' "$output" | sed 's/^/    /' | tail -n 40
    failed=1
  fi
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mox-check-packages.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
export LC_ALL=C.UTF-8 TZ=UTC MTOOLS_SKIP_CHECK=1

# --- the Debian package ---------------------------------------------------
[ -f "$deb" ] || { echo "FAILED no Debian package (run scripts/package.sh)"; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
echo "== $(basename "$deb") (version $version)"
inst="$scratch/root"
check "dpkg -x" dpkg-deb -x "$deb" "$inst"
# Debian's policy checks: an error or a warning fails; informational tags
# (LICENSE beside the copyright file, the compilers' .comment sections) pass.
check "lintian: no error, no warning" lintian --fail-on error,warning "$deb"
mox="$inst/usr/bin/mox"
label="$inst/usr/bin/mox-label"

expect_output() {  # expected command...: the command's output is exactly this
  local expected=$1 actual
  shift
  actual=$("$@" 2>&1) || { printf 'exit status %s\n%s\n' "$?" "$actual"; return 1; }
  [ "$actual" = "$expected" ] || { printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$actual"; return 1; }
}
check "mox --version is $version" \
  expect_output "$(printf 'MOX Ver %s  (C) 1993-2026 MOX developers\nMIT License' "$version")" "$mox" --version
check "mox-label --version is $version" \
  expect_output "$(printf 'mox-label (MOX Ver %s)  (C) 1993-2026 MOX developers\nMIT License' "$version")" \
  "$label" --version

# man as lintian runs it: any message of groff is a fault of the page.
render_page() {  # page
  local warnings
  MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" >/dev/null 2>"$scratch/man.err" || return 1
  warnings=$(cat "$scratch/man.err")
  [ -z "$warnings" ] || { printf '%s\n' "$warnings"; return 1; }
  MANWIDTH=80 man -l "$1" | grep -q -- '--version' || { echo "the page does not show --version"; return 1; }
}
pages=$(cd "$inst" && find usr/share/man -name '*.1.gz' | sort)
[ "$(printf '%s\n' "$pages" | grep -c .)" -eq 4 ] || { echo "FAILED four manual pages: $pages"; failed=1; }
for page in $pages; do
  check "man -l $page" render_page "$inst/$page"
done
for doc in README.md LICENSE copyright changelog.gz; do
  check "doc $doc" test -s "$inst/usr/share/doc/mox/$doc"
done

# The shell completion where bash-completion loads it by command name.
completes() {  # command
  bash --norc --noprofile -c '. "$1" && complete -p "$2"' sh "$inst/usr/share/bash-completion/completions/$1" "$1" |
    grep -q -- "-F _"
}
for command in mox mox-label; do
  check "bash completion of $command" completes "$command"
done

# The sample floppy (scripts/make-sample-disk.sh) as drive A:, a copy of it
# without a label as drive B:, nothing of the build on PATH: mox runs the
# mox-label beside it.
home="$scratch/home"
register_sample() {
  mkdir -p "$home/config/mox/dosdevices" "$home/work"
  "$root/scripts/make-sample-disk.sh" "$home/sample.img" || return 1
  cp "$home/sample.img" "$home/nolabel.img"
  mlabel -i "$home/nolabel.img" -c :: || return 1
  ln -sfn "$home/sample.img" "$home/config/mox/dosdevices/a:"
  ln -sfn "$home/nolabel.img" "$home/config/mox/dosdevices/b:"
  # A: the disk is right (CR), archives too (CR), another disk (y); B: a
  # generated label (CR), right, archives, no other disk (n); then a
  # wildcard search shown by cat, and quit.
  local keys
  keys=$(printf 'aa\r\ryb\r\r\rnw*.TXT\n\rnq')
  (cd "$home/work" && printf '%s' "$keys" |
    env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config" LC_ALL=C.UTF-8 TZ=UTC \
      timeout 60 "$mox" -F CATALOG -V cat) >"$home/out" 2>&1 || { cat "$home/out"; return 1; }
  local want
  for want in "ドライブ A: の MOXSAMPLE として 9 件登録しました" \
              "'$label' 'B:MOX#0002'" \
              "ドライブ B: の MOX#0002 として 9 件登録しました" \
              "以上  6 件"; do
    grep -qF -- "$want" "$home/out" || { echo "not shown: $want"; cat "$home/out"; return 1; }
  done
  mlabel -i "$home/nolabel.img" -s :: | grep -q 'MOX#0002' || { echo "no label written on the image"; return 1; }
  [ "$(stat -c %s "$home/work/CATALOG.VOL")" -eq 76 ] || { echo "CATALOG.VOL does not hold two volumes"; return 1; }
}
check "sample registration with the installed mox and mox-label" register_sample
# The same catalogue searched without the menu, as a script does.
search_without_menu() {
  local out
  out=$(env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config" LC_ALL=C.UTF-8 TZ=UTC \
    "$mox" --wild '*.TXT' --database "$home/work/CATALOG" 2>&1) || { printf '%s\n' "$out"; return 1; }
  [ "$(printf '%s\n' "$out" | grep -c ': README   TXT ')" -eq 2 ] || { printf '%s\n' "$out"; return 1; }
}
check "mox --wild on that catalogue" search_without_menu

# --- the Windows zip --------------------------------------------------------
[ -f "$zip" ] || { echo "FAILED no Windows zip (run scripts/package.sh)"; exit 1; }
echo "== $(basename "$zip")"
unzip -l "$zip"
folder=$(basename "$zip" .zip)
zip_holds() {  # name
  unzip -Z1 "$zip" | grep -qx "$folder/$1" || { echo "$1 is not in the zip"; return 1; }
}
for file in MOX.EXE MOX-LABEL.EXE MOXW.EXE README.TXT LICENSE.TXT; do
  check "zip holds $file" zip_holds "$file"
done
if [ -f "$root/build/package-mingw/windows/MOXW.HTM" ]; then
  check "zip holds MOXW.HTM" zip_holds MOXW.HTM
fi
windows_text() {  # name: UTF-8 with a byte order mark, CR LF line ends
  local file="$scratch/$1"
  unzip -p "$zip" "$folder/$1" >"$file" || return 1
  [ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' ')" = efbbbf ] || { echo "$1 has no byte order mark"; return 1; }
  iconv -f UTF-8 -t UTF-8 "$file" >/dev/null || { echo "$1 is not UTF-8"; return 1; }
  ! tr -d '\r' <"$file" | cmp -s - "$file" || { echo "$1 has no CR LF"; return 1; }
  [ "$(grep -c $'[^\r]$' "$file")" -eq 0 ] || { echo "$1 has lines without CR"; return 1; }
}
check "README.TXT for Windows editors" windows_text README.TXT
check "LICENSE.TXT for Windows editors" windows_text LICENSE.TXT

# The programs of an unpacked copy, under wine when it is here.
wine_run="$root/cmake/wine-run.sh"
if command -v wine64 >/dev/null 2>&1 || [ -x /usr/lib/wine/wine64 ]; then
  # shellcheck source=scripts/wine-env.sh
  . "$root/scripts/wine-env.sh"
  if mox_wine_start; then
    (cd "$scratch" && unzip -q "$zip")
    dir="$scratch/$folder"
    exe() { ls "$dir" | grep -ix "$1" | head -n 1; }
    wine_version() {  # program expected-first-line
      local out
      out=$(cd "$dir" && "$wine_run" "$(exe "$1")" --version </dev/null 2>&1 | tr -d '\r' | head -n 1)
      [ "$out" = "$2" ] || { printf 'expected: %s\ngot: %s\n' "$2" "$out"; return 1; }
    }
    check "MOX.EXE --version under wine" wine_version MOX.EXE "MOX Ver $version  (C) 1993-2026 MOX developers"
    check "MOX-LABEL.EXE --version under wine" \
      wine_version MOX-LABEL.EXE "mox-label (MOX Ver $version)  (C) 1993-2026 MOX developers"
    # The window program has no way out but its window: it has started
    # when it still runs after a few seconds.
    window_starts() {
      (cd "$dir" && exec "$wine_run" "$(exe MOXW.EXE)" -F 'C:\MOXCHECK' </dev/null >"$scratch/moxw.out" 2>&1) &
      local pid=$!
      sleep 5
      if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        echo "MOXW.EXE ended with status $?"
        cat "$scratch/moxw.out"
        return 1
      fi
      kill "$pid"
      wait "$pid" 2>/dev/null
      return 0
    }
    check "MOXW.EXE starts under wine" window_starts
    mox_wine_stop
  else
    echo "FAILED wine does not start"
    failed=1
  fi
else
  echo "skipped: the zip's programs under wine (no wine64)"
fi

exit $failed
