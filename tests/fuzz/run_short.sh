#!/bin/sh
# run_short.sh: build the libFuzzer targets (cmake --preset fuzz, clang) and run every one of
# them at the same time, each for 30 seconds on its seed corpus. Fails when a target does not
# build or finds a crash, a leak or a hang; the failing input is kept and named.
#   FUZZ_SECONDS=600 tests/fuzz/run_short.sh      longer runs
set -eu

top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${FUZZ_SECONDS:-30}
bin=$top/build-fuzz/tests/fuzz
cd "$top"

log=$(mktemp)
if ! { cmake --preset fuzz && cmake --build build-fuzz -j8; } >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "run_short.sh: the fuzz targets do not build" >&2
    exit 1
fi
rm -f "$log"

# Each group of targets keeps its seeds in a folder of its own.
seeds_of() {
    case "$1" in
    fuzz_read_*) echo "$bin/reader_seeds/${1#fuzz_read_}" ;;
    fuzz_wildcat_*) echo "$bin/wildcat_seeds/${1#fuzz_wildcat_}" ;;
    fuzz_front_end_*) echo "$bin/front_end_seeds/${1#fuzz_front_end_}" ;;
    *) echo "" ;;
    esac
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-fuzz-XXXXXX")
names=""
pids=""
for target in "$bin"/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    names="$names $name"
    mkdir -p "$work/$name"
    seeds=$(seeds_of "$name")
    [ -d "$seeds" ] || seeds=""
    (
        "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
            -artifact_prefix="$work/$name-" "$work/$name" $seeds >"$work/$name.log" 2>&1
        echo $? >"$work/$name.rc"
    ) &
    pids="$pids $!"
done
for pid in $pids; do
    wait "$pid" || true
done

failed=0
for name in $names; do
    rc=$(cat "$work/$name.rc" 2>/dev/null || echo 255)
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$work/$name.log" | tail -n 1)
    if [ "$rc" -eq 0 ]; then
        echo "$name: clean, ${runs:-0} runs in ${seconds} s"
    else
        failed=1
        echo "$name: FAILED (exit $rc), log and input in $work"
        tail -n 30 "$work/$name.log"
    fi
done
[ "$failed" -eq 0 ] && rm -rf "$work"
exit "$failed"
