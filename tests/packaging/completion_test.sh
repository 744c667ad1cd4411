#!/bin/sh
# The bash completion of mox and mox-label: loaded as bash-completion loads
# it, the functions bound, and the words offered where a user presses Tab.
set -u
script=$1
bash --norc --noprofile -c '
. "$1" || exit 1
fail=0
offered() {  # the words of COMP_WORDS, the function: what it offers
  fn=$1; shift
  COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
  "$fn"
  [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
}
expect() {  # what, wanted, got
  if [ "$2" != "$3" ]; then echo "$1: wanted [$2], got [$3]"; fail=1; fi
}
complete -p mox | grep -q "_mox mox" || { echo "complete -p mox: $(complete -p mox)"; fail=1; }
complete -p mox-label | grep -q "_mox_label mox-label" || { echo "no completion of mox-label"; fail=1; }
scratch=$(mktemp -d)
trap "rm -rf \"$scratch\"" EXIT
cd "$scratch" && mkdir shelf DBS && : >shelf/disk1.img && : >shelf/disk2.img && : >DB.VOL && : >DB.IDX && : >DBNOTES.TXT
mkdir -p config/mox/dosdevices && ln -s "$scratch/shelf/disk1.img" config/mox/dosdevices/a: &&
  ln -s "$scratch/nothing" config/mox/dosdevices/c:
export XDG_CONFIG_HOME=$scratch/config
expect "mox --" "--comment --contents --duplicates --extract --grep --help --register --version --volumes --wild " "$(offered _mox mox --)"
expect "mox -F DB --g" "--grep " "$(offered _mox mox -F DB --g)"
expect "mox --register --no" "--no-archives --no-write " "$(offered _mox mox --register --no)"
expect "mox --register shelf/d" "shelf/disk1.img shelf/disk2.img " "$(offered _mox mox --register shelf/d)"
expect "mox --wild X --d" "--database --directories " "$(offered _mox mox --wild X --d)"
expect "mox --volumes --database D" "DB DBS/ " "$(offered _mox mox --volumes --database D)"
expect "mox -F D" "DB DBS/ " "$(offered _mox mox -F D)"
expect "mox --register --database DB --u" "--update " "$(offered _mox mox --register --database DB --u)"
expect "mox --grep TEXT" "" "$(offered _mox mox --grep TE)"
expect "mox --volumes --format" "json text tsv " "$(offered _mox mox --volumes --format "")"
expect "mox --grep X --f" "--format " "$(offered _mox mox --grep X --f)"
expect "mox --duplicates --a" "--all --archives " "$(offered _mox mox --duplicates --a)"
expect "mox --extract L P --f" "--force --from " "$(offered _mox mox --extract L P --f)"
expect "mox --extract L P --from shelf/d" "shelf/disk1.img shelf/disk2.img " "$(offered _mox mox --extract L P --from shelf/d)"
expect "mox --extract L P --to D" "DBS " "$(offered _mox mox --extract L P --to D)"
expect "mox-label --" "--help --version " "$(offered _mox_label mox-label --)"
expect "mox-label" "A: C: " "$(offered _mox_label mox-label "")"
expect "mox-label a" "A: " "$(offered _mox_label mox-label a)"
expect "mox-label A:NAME more" "" "$(offered _mox_label mox-label A:NAME m)"
exit $fail
' sh "$script"
