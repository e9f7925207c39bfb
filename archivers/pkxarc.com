#!/bin/sh
# pkxarc.com ARCHIVE DIR MEMBER: extract one member of an ARC archive into DIR, with arc.
# adapter-lib.sh lies beside the adapter, or beside the file a link to it names.
here=${0%/*}
[ "$here" != "$0" ] || here=.
[ ! -L "$0" ] || { here=$(readlink -f -- "$0") && here=${here%/*}; }
. "$here/adapter-lib.sh" || exit 1

[ $# -eq 3 ] || usage "pkxarc.com ARCHIVE DIR MEMBER"
extract_member "$1" "$2" "$3" arc
