#!/bin/sh
# A stand-in for the OASYS directory tool: prints the listing kept in the
# file named by its argument, as the tool prints a floppy's document list.
# Without a readable listing it prints nothing and fails, as the tool does
# when it cannot read a floppy.
if [ ! -r "$1" ]; then
  echo "fake_oasdir: no listing $1" >&2
  exit 1
fi
exec cat -- "$1"
