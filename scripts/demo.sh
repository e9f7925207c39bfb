#!/bin/sh
# Lay out a demo door under demo/ and run it in local mode, asking for archive names.
# Options given to the script go to the door as well (for example -a1 for ANSI colour).
#
#   demo/home/   the programs, kestrova.cnf (search the file area, log, temporary directory)
#   demo/files/  the file area: real archives made by Debian's zip, arc and lha, and a ZOO one
#   demo/node/   where the BBS would start the door: KESTROVA.BBS and KESTROVA.HLP
#   demo/tmp/    the door's temporary directory
# The adapters under archivers/ come first on PATH, so the door's archivers are Debian's.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/home"
demo="$top/demo"

for program in KESTROVA.EXE VIEW.OVL; do
    [ -x "$build/$program" ] || { echo "demo: $build/$program is missing; run make build" >&2; exit 1; }
done

rm -rf "$demo"
mkdir -p "$demo/home" "$demo/files" "$demo/node" "$demo/tmp" "$demo/work"
for program in KESTROVA.EXE VIEW.OVL PELLQUIN.EXE setup; do
    [ -e "$build/$program" ] && cp "$build/$program" "$demo/home/$program"
done

sh "$top/tests/fixtures/make_real_archives.sh" "$demo/work" >/dev/null
cp "$demo/work/sample.zip" "$demo/files/DEMO.ZIP"
cp "$demo/work/sample.arc" "$demo/files/DEMO.ARC"
cp "$demo/work/sample.lzh" "$demo/files/DEMO.LZH"
/usr/bin/python3 "$top/tests/fixtures/synthetic/make_archives.py" "$demo/work/synthetic" >/dev/null
cp "$demo/work/synthetic/members.zoo" "$demo/files/DEMO.ZOO"
rm -rf "$demo/work"

printf '%s\r\n' "; Kestrova demo options" "#log" "#temporary" "$demo/tmp/" \
    "#paths" "$demo/files/" >"$demo/home/kestrova.cnf"
cp "$top/scripts/demo/KESTROVA.BBS" "$top/scripts/demo/KESTROVA.HLP" "$demo/node/"

cd "$demo/node"
PATH="$top/archivers:$PATH"
export PATH
echo "Kestrova demo: type demo.zip (or demo.arc, demo.lzh, demo.zoo) at the prompt; Return alone leaves."
exec "$demo/home/KESTROVA.EXE" '*' local -c "$@"
