#!/bin/sh
# make_new_kind_seeds.sh OUTDIR ARCHIVE_DIR...: the seed corpora of the ARJ, RAR, tar and
# 7-Zip fuzz targets from the archives in the given folders, each as it is: OUTDIR/arj/,
# OUTDIR/rar/, OUTDIR/tar/ and OUTDIR/libarchive/ (7-Zip, read through libarchive); and each
# of them in OUTDIR/archive/ behind the archive-type code of its kind (11 ARJ, 12 RAR,
# 13 7-Zip, 14 tar), for the target that lists by code.
set -eu
out=$1
shift
mkdir -p "$out/arj" "$out/rar" "$out/tar" "$out/libarchive" "$out/archive"
# kind_seed CODE_OCTAL FILE NAME: the archive behind its kind's code byte.
kind_seed() { { printf "\\$1"; cat "$2"; } >"$out/archive/kind-$3"; }
for dir in "$@"; do
    [ -d "$dir" ] || continue
    for f in "$dir"/*; do
        [ -f "$f" ] || continue
        name=$(basename "$f")
        case $name in
            *.arj|*.a0[0-9]) cp "$f" "$out/arj/$name"; kind_seed 013 "$f" "$name" ;;
            *.rar) cp "$f" "$out/rar/$name"; kind_seed 014 "$f" "$name" ;;
            *.7z) cp "$f" "$out/libarchive/$name"; kind_seed 015 "$f" "$name" ;;
            *.tar|*.tar.gz|*.tar.bz2|*.tar.xz) cp "$f" "$out/tar/$name"; kind_seed 016 "$f" "$name" ;;
        esac
    done
done
