#!/bin/sh
# run.sh [BUILD_DIR] [quick]: every benchmark of bench/ against the programs in BUILD_DIR/home
# (default: build), one after the other, the figures printed and kept in
# BUILD_DIR/bench/results-<time>.txt. Each script bounds its own time; timeout(1) bounds it
# once more. "quick" takes fewer rounds and shorter waits (a check that the scripts run,
# not figures to quote).
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
mode=${2:-full}
py=/usr/bin/python3
out=$build/bench
mkdir -p "$out"
results=$out/results-$(date +%Y%m%d-%H%M%S).txt
fixtures=$out/fixtures

[ -x "$build/home/VIEW.OVL" ] || { echo "run.sh: no programs in $build/home (build first)" >&2; exit 1; }
source=$(sed -n 's/^kestrova_SOURCE_DIR:STATIC=//p' "$build/CMakeCache.txt")

if [ "$mode" = quick ]; then
    runs=5 rounds=20 idle=3 trace=2 members=text100k.zip downloads=2 load="-n 8 --duration 15 --idle 3"
else
    runs=30 rounds=100 idle=20 trace=5 members=text100k.zip,text1m.zip downloads=10 load="-n 64 --duration 90 --idle 20"
fi

step() {
    limit=$1
    shift
    echo
    echo "\$ $*" | sed "s|$top/||g; s|$build|BUILD|g"
    timeout -k 10 "$limit" "$@" 2>&1 || echo "($1 ended with $?)"
}

{
    echo "Benchmarks of $(git -C "${source:-$top}" describe --always --dirty 2>/dev/null || echo "an unversioned tree"), $(date -u +%Y-%m-%dT%H:%MZ)"
    echo "$(nproc) cores: $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1)"
    step 600 $py "$top/bench/fixtures.py" "$fixtures" --big --sparse | tail -n 6
    step 900 $py "$top/bench/listing.py" "$build" "$fixtures" --runs $runs --strace
    step 600 $py "$top/bench/handover.py" "$build" --rounds $rounds
    step 900 $py "$top/bench/idle.py" "$build" "$fixtures" --seconds $idle --strace $trace
    step 1200 $py "$top/bench/throughput.py" "$build" "$fixtures" --members $members --runs 3
    step 600 $py "$top/bench/rss.py" "$build" "$fixtures"
    step 900 $py "$top/bench/download.py" "$build" "$fixtures" --runs $runs
    step 900 $py "$top/bench/download_close.py" "$build" "$fixtures" --runs $downloads
    # shellcheck disable=SC2086
    step 1200 $py "$top/bench/load.py" "$build" "$fixtures" $load
    # shellcheck disable=SC2086
    step 1200 $py "$top/bench/load.py" "$build" "$fixtures" $load --real-transfers
} 2>&1 | tee "$results"
echo
echo "run.sh: figures kept in $results"
