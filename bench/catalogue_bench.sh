#!/bin/sh
# catalogue_bench.sh [RUNS]: list a 255-member ZIP (Info-ZIP zip) and a 255-member LZH (lha)
# with the viewer's catalogue reader and, in the same run, with unzip -l and lsar -l; print
# the time of one listing, each a whole program run, and the ratios.
#
# The reader runs as bench's catalogue_bench program: it lists through the door kit as for a
# caller on the line (ANSI colour, every byte to the port and to the local screen model) and
# answers C at the More prompt. The other programs write to /dev/null.
set -eu

runs=${1:-40}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
[ -f build/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build build --target catalogue_bench -j8 >/dev/null
bench=$top/build/viewer/readers/catalogue_bench

for tool in zip lha unzip lsar; do
    command -v "$tool" >/dev/null || { echo "catalogue_bench.sh: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/members"
(
    cd "$work/members"
    i=1
    while [ "$i" -le 255 ]; do
        name=$(printf 'm%03d.txt' "$i")
        j=0
        while [ "$j" -lt "$i" ]; do echo "line $j of member $i"; j=$((j + 1)); done >"$name"
        i=$((i + 1))
    done
    TZ=UTC touch -d '1989-09-25 13:19:38' ./*.txt
    TZ=UTC zip -q -X ../m255.zip ./*.txt
    TZ=UTC lha aq ../m255.lzh ./*.txt >/dev/null
)

# Milliseconds for one run of the command, over $runs runs.
per_run_ms() {
    start=$(date +%s%N)
    n=0
    while [ "$n" -lt "$runs" ]; do
        "$@" >/dev/null 2>&1
        n=$((n + 1))
    done
    end=$(date +%s%N)
    echo "$start $end $runs" | awk '{ printf "%.2f", ($2 - $1) / 1e6 / $3 }'
}

ratio() { echo "$1 $2" | awk '{ printf "%.1f", $1 / $2 }'; }

echo "255 members, $runs runs of each program"
for archive in m255.zip m255.lzh; do
    path=$work/$archive
    reader=$(per_run_ms "$bench" "$path")
    lsar_ms=$(per_run_ms lsar -l "$path")
    in_process=$("$bench" "$path" 200)
    echo
    echo "$archive: $in_process"
    printf '  %-26s %8s ms\n' "catalogue reader" "$reader"
    if [ "$archive" = m255.zip ]; then
        unzip_ms=$(per_run_ms unzip -l "$path")
        printf '  %-26s %8s ms   %5sx the reader\n' "unzip -l" "$unzip_ms" "$(ratio "$unzip_ms" "$reader")"
    fi
    printf '  %-26s %8s ms   %5sx the reader\n' "lsar -l" "$lsar_ms" "$(ratio "$lsar_ms" "$reader")"
done
