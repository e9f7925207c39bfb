#!/bin/sh
# pkxarc.com ARCHIVE DIR MEMBER: extract one member of an ARC archive into DIR, with arc.
. "$(dirname -- "$(readlink -f -- "$0")")/adapter-lib.sh" || exit 1

[ $# -eq 3 ] || usage "pkxarc.com ARCHIVE DIR MEMBER"
extract_member "$1" "$2" "$3" arc
