#!/bin/sh
# sanitizer_reports.sh DIR: fail, showing the first few, when the sanitizers left any report
# in DIR.
set -eu
dir=$1
count=0
for report in "$dir"/*; do
    [ -f "$report" ] || continue
    count=$((count + 1))
    [ "$count" -le 5 ] || continue
    echo "== $(basename "$report")"
    cat "$report"
done
if [ "$count" -ne 0 ]; then
    echo "sanitizer_reports.sh: $count reports of findings (all in $dir)" >&2
    exit 1
fi
echo "no sanitizer findings"
