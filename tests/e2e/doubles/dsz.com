#!/bin/sh
# dsz.com port N sx|sb|sz FILE; the exit status comes from KESTROVA_DOUBLE_STATUS
. "$(dirname -- "$0")/double-lib.sh"
record "$@"
send "$2" "$3" "$4"
exit "$(next_status)"
