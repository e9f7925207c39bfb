#!/bin/sh
# dsz.com port N sx|sb|sz FILE: send FILE to the caller on serial port N with lrzsz (sx Xmodem,
# sb Ymodem, sz Zmodem). Port N is the device that KESTROVA_COM<N> names, else /dev/ttyS<N-1>;
# lrzsz reads and writes that device. The exit status is lrzsz's: 0 for a completed transfer.
#
# KESTROVA_ESCAPE_CONTROLS=1 says that the line between the door and the caller does not carry
# every byte as it is (a BBS host that turns LF into CR LF on the door's output): sz then
# escapes every control byte (-e). Xmodem and Ymodem have no such escape and are refused.
# Unset, empty or 0: the line is taken to be 8-bit clean.
#
# The door starts this at the caller's "Z", so the common case, a file found as written, is
# done without adapter-lib.sh, which is read only for a message or the door's lookup of a path.
LC_ALL=C
export LC_ALL

# lib: adapter-lib.sh, which lies beside this file, or beside the file a link to it names.
lib() {
    here=${0%/*}
    [ "$here" != "$0" ] || here=.
    [ ! -L "$0" ] || { here=$(readlink -f -- "$0") && here=${here%/*}; }
    . "$here/adapter-lib.sh" || exit 1
}

[ $# -eq 4 ] && [ "$1" = port ] || { lib; usage "dsz.com port N sx|sb|sz FILE"; }
case $2 in
    1) device=${KESTROVA_COM1:-/dev/ttyS0} ;;
    2) device=${KESTROVA_COM2:-/dev/ttyS1} ;;
    3) device=${KESTROVA_COM3:-/dev/ttyS2} ;;
    4) device=${KESTROVA_COM4:-/dev/ttyS3} ;;
    *) lib; die "no serial port $2 (ports are 1 to 4)" ;;
esac
case $3 in
    sx|sb|sz) ;;
    *) lib; die "unknown transfer $3 (sx Xmodem, sb Ymodem, sz Zmodem)" ;;
esac
file=$4
case $file in
    *\\*) lib; door_path "$file"; file=$DOOR_PATH ;;
    *) [ -e "$file" ] || [ -L "$file" ] || { lib; door_path "$file"; file=$DOOR_PATH; } ;;
esac
[ -f "$file" ] || { lib; die "no file $file to send"; }
[ -e "$device" ] || { lib; die "no device $device for port $2"; }
case ${KESTROVA_ESCAPE_CONTROLS:-0}:$3 in
    0:*) exec "$3" -- "$file" <"$device" >"$device" ;;
    *:sz) exec sz -e -- "$file" <"$device" >"$device" ;;
    *) lib; die "$3 cannot escape control bytes (KESTROVA_ESCAPE_CONTROLS is set): use Zmodem" ;;
esac
