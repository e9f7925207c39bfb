#!/bin/sh
# pkarc.com m ARCHIVE FILE: move FILE into an ARC archive, with arc.
# adapter-lib.sh lies beside the adapter, or beside the file a link to it names.
here=${0%/*}
[ "$here" != "$0" ] || here=.
[ ! -L "$0" ] || { here=$(readlink -f -- "$0") && here=${here%/*}; }
. "$here/adapter-lib.sh" || exit 1

[ $# -eq 3 ] && [ "$1" = m ] || usage "pkarc.com m ARCHIVE FILE"
pack_member "$2" "$3" arc
