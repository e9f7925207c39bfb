#!/bin/sh
# dsz.com port N sx|sb|sz FILE: send FILE to the caller on serial port N with lrzsz (sx Xmodem,
# sb Ymodem, sz Zmodem). Port N is the device that KESTROVA_COM<N> names, else /dev/ttyS<N-1>;
# lrzsz reads and writes that device. The exit status is lrzsz's: 0 for a completed transfer.
# adapter-lib.sh lies beside the adapter, or beside the file a link to it names.
here=${0%/*}
[ "$here" != "$0" ] || here=.
[ ! -L "$0" ] || { here=$(readlink -f -- "$0") && here=${here%/*}; }
. "$here/adapter-lib.sh" || exit 1

[ $# -eq 4 ] && [ "$1" = port ] || usage "dsz.com port N sx|sb|sz FILE"
case $2 in
    1) device=${KESTROVA_COM1:-/dev/ttyS0} ;;
    2) device=${KESTROVA_COM2:-/dev/ttyS1} ;;
    3) device=${KESTROVA_COM3:-/dev/ttyS2} ;;
    4) device=${KESTROVA_COM4:-/dev/ttyS3} ;;
    *) die "no serial port $2 (ports are 1 to 4)" ;;
esac
case $3 in
    sx|sb|sz) ;;
    *) die "unknown transfer $3 (sx Xmodem, sb Ymodem, sz Zmodem)" ;;
esac
door_path "$4"
file=$DOOR_PATH
[ -f "$file" ] || die "no file $file to send"
[ -e "$device" ] || die "no device $device for port $2"
exec "$3" -- "$file" <"$device" >"$device"
