#!/bin/sh
# sanitizer_reports.sh DIR: fail, showing the first few, when the sanitizers left any report
# of a finding in DIR. A report that only says an allocation could not be had is none: the
# tests run with allocator_may_return_null, so such an allocation answers nullptr as the C
# library's would, and the program goes on (a crafted archive may ask for petabytes).
set -eu
dir=$1
count=0
for report in "$dir"/*; do
    [ -f "$report" ] || continue
    if ! grep -v -e '^==[0-9]*==WARNING: AddressSanitizer failed to allocate ' -e '^[[:space:]]*$' "$report" >/dev/null; then
        continue
    fi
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
