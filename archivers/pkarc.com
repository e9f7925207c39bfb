#!/bin/sh
# pkarc.com m ARCHIVE FILE: move FILE into an ARC archive, with arc.
. "$(dirname -- "$(readlink -f -- "$0")")/adapter-lib.sh" || exit 1

[ $# -eq 3 ] && [ "$1" = m ] || usage "pkarc.com m ARCHIVE FILE"
pack_member "$2" "$3" arc
