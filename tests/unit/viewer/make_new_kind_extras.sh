#!/bin/sh
# make_new_kind_extras.sh OUTDIR: ARJ, 7-Zip and tar archives written by the installed tools
# in the ways that the reference set (tests/fixtures/make_real_archives.sh) does not cover:
# passwords, volumes, entries that are no members and hostile names.
#
# OUTDIR/members/ holds the member files, dated 1989-09-25 13:19:38 UTC:
#
#   name             size  content
#   HELLO.TXT          16  "Hello, caller.\r\n"
#   SECRET.TXT         23  "Only with the password\n"
#   NUMS.TXT        18893  the numbers 1 to 4000, one a line, each ended by "\n"
#   docs/GUIDE.TXT     17  "Read the guide.\r\n"
#   ESC[2J.TXT          7  "escape\n" (the name holds ESC [ 2 J)
#
# The archives:
#
#   garbled.arj   arj: HELLO.TXT, then SECRET.TXT garbled with the password "door" (-g)
#   volume.arj    arj, volumes of 10 KB, stored (-m0 -v10K): HELLO.TXT whole, then NUMS.TXT,
#                 which goes on in volume.a01
#   dirs.arj      arj with directories (-a1 -r): docs (a directory entry), docs/GUIDE.TXT
#   locked.7z     7z: HELLO.TXT and SECRET.TXT, their data encrypted (-pdoor)
#   headers.7z    7z: the same with the headers encrypted too (-mhe=on)
#   names.7z      7z: ESC[2J.TXT and a file 300 characters down a tree of directories
#   kinds.tar     GNU tar: docs/ (directory), docs/GUIDE.TXT, link (symbolic link to
#                 HELLO.TXT), HELLO.TXT, again (a hard link to HELLO.TXT)
#   names.tar     GNU tar keeping the names as given (-P, renamed by --transform):
#                 ../up.txt, /abs.txt, ESC[2J.TXT and a name of 300 characters, each holding
#                 HELLO.TXT's text
#   utf8.7z       7z: café.txt and €uro.txt, names in UTF-8 (7-Zip keeps them in UTF-16)
#   utf8.tar      GNU tar: the same, the names' UTF-8 bytes as they are
#   utf8pax.tar   tar in the POSIX format: the same, the names in pax "path" records
#   long.tar      GNU tar: a file 150 characters down two directories (a GNU long name
#                 header), a symbolic link to a target of 150 characters (a long link
#                 header), HELLO.TXT
#   prefix.tar    tar in the ustar format: the same file, its name split into the prefix and
#                 the name fields
#   v7.tar        tar in the V7 format: docs/ (a directory, known by its slash alone), docs/GUIDE.TXT
#   sparse.tar    GNU tar: SPARSE.BIN, 3 MB with 24 islands of data among holes (GNU's own
#                 sparse header and map blocks), HELLO.TXT
#   sparse10.tar  tar in the POSIX format: the same, sparse in the format 1.0 (pax records, a
#                 map at the start of the data)
set -eu

[ $# -eq 1 ] || { echo "usage: make_new_kind_extras.sh OUTDIR" >&2; exit 2; }
TZ=UTC
LC_ALL=C
export TZ LC_ALL
umask 022
STAMP='1989-09-25 13:19:38'
ESC_NAME=$(printf '\033[2J.TXT')
LONG_DIR=$(printf 'd%.0s' $(seq 1 60))      # 60 characters
LONG_PATH="$LONG_DIR/$LONG_DIR/$LONG_DIR/$LONG_DIR/$(printf 'f%.0s' $(seq 1 52)).TXT"   # 300
LONG_NAME=$(printf 'n%.0s' $(seq 1 296)).TXT

rm -rf "$1"
mkdir -p "$1/members/docs"
cd "$1/members"
printf 'Hello, caller.\r\n' >HELLO.TXT
printf 'Only with the password\n' >SECRET.TXT
i=1
while [ "$i" -le 4000 ]; do echo "$i"; i=$((i + 1)); done >NUMS.TXT
printf 'Read the guide.\r\n' >docs/GUIDE.TXT
printf 'escape\n' >"$ESC_NAME"
mkdir -p "${LONG_PATH%/*}"
cp HELLO.TXT "$LONG_PATH"
touch -d "$STAMP" HELLO.TXT SECRET.TXT NUMS.TXT docs/GUIDE.TXT docs "$ESC_NAME" "$LONG_PATH"

arj a -i -y ../garbled.arj HELLO.TXT >/dev/null
arj a -i -y -gdoor ../garbled.arj SECRET.TXT >/dev/null
arj a -i -y -m0 -v10K ../volume.arj HELLO.TXT NUMS.TXT >/dev/null
arj a -i -y -a1 -r ../dirs.arj docs >/dev/null

7z a -bd -bso0 -mmt=1 -pdoor ../locked.7z HELLO.TXT SECRET.TXT
7z a -bd -bso0 -mmt=1 -pdoor -mhe=on ../headers.7z HELLO.TXT SECRET.TXT
7z a -bd -bso0 -mmt=1 ../names.7z "$ESC_NAME" "$LONG_PATH"

ln -s HELLO.TXT link
ln HELLO.TXT again
tar --format=gnu --owner=0 --group=0 --numeric-owner -cf ../kinds.tar docs link HELLO.TXT again
cp HELLO.TXT up.txt
cp HELLO.TXT abs.txt
cp HELLO.TXT long.txt
touch -d "$STAMP" up.txt abs.txt long.txt
tar --format=gnu --owner=0 --group=0 --numeric-owner -P \
    --transform="s,^up\\.txt\$,../up.txt,;s,^abs\\.txt\$,/abs.txt,;s,^long\\.txt\$,$LONG_NAME," \
    -cf ../names.tar up.txt abs.txt "$ESC_NAME" long.txt
mkdir utf8
printf 'bonjour\r\n' >utf8/café.txt
printf 'euro\r\n' >utf8/€uro.txt
touch -d "$STAMP" utf8/café.txt utf8/€uro.txt
(cd utf8 && LC_ALL=C.UTF-8 7z a -bd -bso0 -mmt=1 ../../utf8.7z café.txt €uro.txt)
(cd utf8 && tar --format=gnu --owner=0 --group=0 --numeric-owner -cf ../../utf8.tar café.txt €uro.txt)
(cd utf8 && tar --format=pax --owner=0 --group=0 --numeric-owner --pax-option=delete=atime,delete=ctime \
    -cf ../../utf8pax.tar café.txt €uro.txt)
mkdir -p long/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
LONG_FILE=long/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb/$(printf 'c%.0s' $(seq 1 40)).TXT
cp HELLO.TXT "$LONG_FILE"
ln -s "$(printf 't%.0s' $(seq 1 150))" long/link
touch -d "$STAMP" "$LONG_FILE"
touch -h -d "$STAMP" long/link
tar --format=gnu --owner=0 --group=0 --numeric-owner -cf ../long.tar "$LONG_FILE" long/link HELLO.TXT
tar --format=ustar --owner=0 --group=0 --numeric-owner -cf ../prefix.tar "$LONG_FILE"
tar --format=v7 --owner=0 --group=0 --numeric-owner -cf ../v7.tar docs docs/GUIDE.TXT
python3 -c "
import sys
with open('SPARSE.BIN', 'wb') as f:
    for i in range(24):
        f.seek(i * 131072)
        f.write(b'island %d' % i)
    f.truncate(3 * 1024 * 1024)
"
touch -d "$STAMP" SPARSE.BIN
tar --format=gnu --sparse --owner=0 --group=0 --numeric-owner -cf ../sparse.tar SPARSE.BIN HELLO.TXT
tar --format=posix --sparse --sparse-version=1.0 --owner=0 --group=0 --numeric-owner \
    --pax-option=delete=atime,delete=ctime -cf ../sparse10.tar SPARSE.BIN HELLO.TXT
