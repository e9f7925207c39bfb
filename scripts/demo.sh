#!/bin/sh
# Run the door in local mode from the build's home directory.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
home="$top/build/home"
mkdir -p "$top/demo"
cd "$top/demo"
exec "$home/KESTROVA.EXE" "$@"
