# Shared part of the recording doubles of the archivers and the transfer program. Each double
# appends its call to the file that KESTROVA_DOUBLE_LOG names: a line "== NAME", then each
# argument on a line of its own, then a line "--"; and then does what the real program would
# leave behind, in the simplest way. Sourced, never run on its own.

PROG=${0##*/}

record() {
    [ -n "${KESTROVA_DOUBLE_LOG:-}" ] || { echo "$PROG: KESTROVA_DOUBLE_LOG is not set" >&2; exit 90; }
    {
        printf '== %s\n' "$PROG"
        for arg in "$@"; do printf '%s\n' "$arg"; done
        printf -- '--\n'
    } >>"$KESTROVA_DOUBLE_LOG"
}

# The name a member's file gets: the part after its last "/" or "\", a leading "?" standing
# for the "-" that the door hides from option parsers.
member_file() {
    mf=${1##*/}
    mf=${mf##*\\}
    case $mf in \?*) mf=-${mf#?} ;; esac
    printf '%s\n' "$mf"
}

# extract DIR MEMBER ARCHIVE: the member's file in DIR, one line of text that names it.
extract() {
    ex_file=$(member_file "$2")
    printf 'member %s of %s\r\n' "$2" "${3##*/}" >"${1%/}/$ex_file"
}

# PATH as the door and the adapters find it: when the file does not exist as written, the
# entry of its directory that differs from it only in letter case.
resolve_file() {
    [ -e "$1" ] && { printf '%s\n' "$1"; return; }
    case $1 in */*) rf_dir=${1%/*}/ ;; *) rf_dir= ;; esac
    rf_found=$(ls -a -- "${rf_dir:-.}" | rf_want=${1##*/} awk 'tolower($0) == tolower(ENVIRON["rf_want"]) { print; exit }')
    printf '%s\n' "$rf_dir${rf_found:-${1##*/}}"
}

# pack ARCHIVE FILE: move FILE into ARCHIVE, which lists the names it holds, one a line.
pack() {
    pk_file=$(resolve_file "$2")
    [ -f "$pk_file" ] || exit 1
    printf '%s\n' "${2##*/}" >>"$1"
    rm -f -- "$pk_file"
}

# The next status from the file KESTROVA_DOUBLE_STATUS names (one a line, used up in order);
# 0 when none is left.
next_status() {
    ns_file=${KESTROVA_DOUBLE_STATUS:-}
    if [ -n "$ns_file" ] && [ -s "$ns_file" ]; then
        head -n 1 "$ns_file"
        tail -n +2 "$ns_file" >"$ns_file.rest" && mv -- "$ns_file.rest" "$ns_file"
    else
        echo 0
    fi
}

# The device of serial port N, as the door maps it.
port_device() {
    case $1 in
        1) printf '%s\n' "${KESTROVA_COM1:-/dev/ttyS0}" ;;
        2) printf '%s\n' "${KESTROVA_COM2:-/dev/ttyS1}" ;;
        *) exit 91 ;;
    esac
}

# send PORT CMD FILE: what reaches the caller instead of a transfer: "<CMD NAME SIZE>".
send() {
    sd_size=$(wc -c <"$(resolve_file "$3")" 2>/dev/null || echo missing)
    printf '<%s %s %s>' "$2" "${3##*/}" "$sd_size" >"$(port_device "$1")"
}
