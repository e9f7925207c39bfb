#!/bin/sh
# pkxarc.com ARCHIVE DIR MEMBER
. "$(dirname -- "$0")/double-lib.sh"
record "$@"
extract "$2" "$3" "$1"
