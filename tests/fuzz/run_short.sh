#!/bin/sh
# run_short.sh [FUZZ_BUILD_DIR]: build the libFuzzer targets with the fuzz preset's settings
# (clang, ASan, UBSan) in FUZZ_BUILD_DIR (default: build/fuzz, beside the default build) and
# run every one of them for 30 seconds on its seed corpus, as many at a time as the machine
# has cores. Fails when a target does not build, when a target's seed corpus is missing or
# empty, when a seed or a later input makes it crash, leak or hang, and when a run does not
# end as a finished run; the failing input is kept and named.
#   FUZZ_SECONDS=600 tests/fuzz/run_short.sh      longer runs
#   FUZZ_JOBS=4 tests/fuzz/run_short.sh           other parallelism than nproc
set -eu

top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-$(nproc)}

# One target: run_short.sh --one TARGET SEEDS WORK
if [ "${1:-}" = --one ]; then
    target=$2 seeds=$3 work=$4
    name=$(basename "$target")
    mkdir -p "$work/$name"
    rc=0
    # libarchive asks for what a crafted header says, petabytes at times, and copes when the
    # allocator answers nullptr (these targets set allocator_may_return_null): for them one
    # allocation is no finding however large; the memory in use still is. Our own readers
    # keep the default, so that a size taken from a header unchecked is found. Under ASan
    # the shadow of what libarchive's decoders map for a crafted dictionary size counts too:
    # 2.1 GB of memory in use for a 7-Zip header that takes 6 MB in the door itself, so these
    # two have the room of 4 GB.
    limits="-rss_limit_mb=2048"
    case $name in
    fuzz_read_archive | fuzz_read_libarchive) limits="-malloc_limit_mb=1048576 -rss_limit_mb=4096" ;;
    esac
    # shellcheck disable=SC2086
    "$target" -max_total_time="$seconds" -timeout=20 $limits \
        -artifact_prefix="$work/$name-" "$work/$name" $seeds >"$work/$name.log" 2>&1 || rc=$?
    echo "$rc" >"$work/$name.rc"
    exit 0
fi

build=${1:-$top/build/fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)
bin=$build/tests/fuzz

log=$(mktemp)
if ! { cmake -S "$top" -B "$build" --preset fuzz && cmake --build "$build" -j "$jobs"; } >"$log" 2>&1; then
    tail -n 40 "$log"
    rm -f "$log"
    echo "run_short.sh: the fuzz targets do not build" >&2
    exit 1
fi
rm -f "$log"

# Each group of targets keeps its seeds in a folder of its own; the screen model starts from
# nothing (any bytes are a screen).
seeds_of() {
    case "$1" in
    fuzz_read_*) echo "$bin/reader_seeds/${1#fuzz_read_}" ;;
    fuzz_wildcat_*) echo "$bin/wildcat_seeds/${1#fuzz_wildcat_}" ;;
    fuzz_front_end_*) echo "$bin/front_end_seeds/${1#fuzz_front_end_}" ;;
    fuzz_telnet_*) echo "$bin/telnet_seeds/${1#fuzz_telnet_}" ;;
    *) echo "" ;;
    esac
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-fuzz-XXXXXX")
failed=0
list=$work/targets
: >"$list"
for target in "$bin"/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=$(basename "$target")
    seeds=$(seeds_of "$name")
    if [ -n "$seeds" ] && { [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; }; then
        echo "$name: FAILED, no seeds in $seeds"
        failed=1
        continue
    fi
    printf '%s %s\n' "$target" "${seeds:--}" >>"$list"
done
if [ ! -s "$list" ]; then
    echo "run_short.sh: no fuzz targets in $bin" >&2
    exit 1
fi

sed "s|\$| $work|" "$list" >"$list.args"
# shellcheck disable=SC2016
xargs -P "$jobs" -L 1 sh -c 'seeds=$2; [ "$seeds" = - ] && seeds=""; exec sh "$0" --one "$1" "$seeds" "$3"' \
    "$top/tests/fuzz/run_short.sh" <"$list.args"

while read -r target seeds; do
    name=$(basename "$target")
    rc=$(cat "$work/$name.rc" 2>/dev/null || echo 255)
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$work/$name.log" | tail -n 1)
    if [ "$rc" -eq 0 ] && [ -n "$runs" ]; then
        echo "$name: clean, $runs runs in ${seconds} s"
    else
        failed=1
        echo "$name: FAILED (exit $rc${runs:+, $runs runs}), log and input in $work"
        tail -n 30 "$work/$name.log"
    fi
done <"$list"
[ "$failed" -eq 0 ] && rm -rf "$work"
exit "$failed"
