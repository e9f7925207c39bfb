#!/bin/sh
# a batch transfer program, run as /bin/sh send.bat port N sx|sb|sz FILE; a failure leaves KESTRDSZ.ERR
. "$(dirname -- "$0")/double-lib.sh"
record "$@"
send "$2" "$3" "$4"
[ "$(next_status)" = 0 ] || : >KESTRDSZ.ERR
