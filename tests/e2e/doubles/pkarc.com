#!/bin/sh
# pkarc.com m ARCHIVE FILE
. "$(dirname -- "$0")/double-lib.sh"
record "$@"
pack "$2" "$3"
