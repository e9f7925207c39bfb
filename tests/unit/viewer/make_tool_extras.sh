#!/bin/sh
# make_tool_extras.sh OUTDIR: archives written by the installed tools in the ways that the
# reference set (tests/fixtures/make_real_archives.sh) does not cover.
#
# OUTDIR/members/ holds the member files, dated 1989-09-25 13:19:38 UTC:
#
#   name             size  content
#   HELLO.TXT          16  "Hello, caller.\r\n"
#   LINES.TXT        1000  100 lines "line %03d\r\n" for 1 to 100
#   docs/GUIDE.TXT     17  "Read the guide.\r\n"
#
# The archives:
#
#   streamed.zip  Info-ZIP zip writing to a pipe: HELLO.TXT and LINES.TXT, each with flag
#                 bit 3, zeros for CRC and packed size in its local header, and a data
#                 descriptor (PK 7 8) after its data; the method is zip's own choice.
#   level1.lzh    lha (jlha-utils) with level-1 headers: HELLO.TXT (-lh0-), docs/GUIDE.TXT
#                 (-lh0-, the directory in an extended header).
#   level2.lzh    the same with level-2 headers (names in extended headers, time in seconds).
set -eu

[ $# -eq 1 ] || { echo "usage: make_tool_extras.sh OUTDIR" >&2; exit 2; }
TZ=UTC
LC_ALL=C
export TZ LC_ALL
umask 022
STAMP='1989-09-25 13:19:38'

mkdir -p "$1/members/docs"
cd "$1"
rm -f streamed.zip level1.lzh level2.lzh
cd members
printf 'Hello, caller.\r\n' >HELLO.TXT
i=1
while [ "$i" -le 100 ]; do printf 'line %03d\r\n' "$i"; i=$((i + 1)); done >LINES.TXT
printf 'Read the guide.\r\n' >docs/GUIDE.TXT
touch -d "$STAMP" HELLO.TXT LINES.TXT docs/GUIDE.TXT

if command -v zip >/dev/null; then
    zip -q -X - HELLO.TXT LINES.TXT | cat >../streamed.zip
fi
if command -v lha >/dev/null; then
    lha az1q ../level1.lzh HELLO.TXT docs/GUIDE.TXT >/dev/null
    lha az2q ../level2.lzh HELLO.TXT docs/GUIDE.TXT >/dev/null
fi
