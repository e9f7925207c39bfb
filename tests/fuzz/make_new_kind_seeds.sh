#!/bin/sh
# make_new_kind_seeds.sh OUTDIR ARCHIVE_DIR...: the seed corpora of the ARJ and libarchive
# fuzz targets from the archives in the given folders: OUTDIR/arj/ the .arj files as they
# are, OUTDIR/libarchive/ the RAR, 7-Zip and tar files behind their format byte (0 RAR,
# 1 7-Zip, 2 tar).
set -eu
out=$1
shift
mkdir -p "$out/arj" "$out/libarchive"
for dir in "$@"; do
    [ -d "$dir" ] || continue
    for f in "$dir"/*; do
        [ -f "$f" ] || continue
        name=$(basename "$f")
        case $name in
            *.arj|*.a0[0-9]) cp "$f" "$out/arj/$name" ;;
            *.rar) { printf '\000'; cat "$f"; } >"$out/libarchive/$name" ;;
            *.7z) { printf '\001'; cat "$f"; } >"$out/libarchive/$name" ;;
            *.tar|*.tar.gz|*.tar.bz2|*.tar.xz) { printf '\002'; cat "$f"; } >"$out/libarchive/$name" ;;
        esac
    done
done
