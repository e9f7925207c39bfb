# The general way of the archiver adapters, and packing: sourced by adapter-lib.sh (general)
# when a member name is not plain or the tool does not find it as written, and for every
# packing job. The listing of the archive picks the member, the tool writes into a private
# work directory, and the member is moved out only when the tool reported success.

# The awk program that picks a member: a format's listing adds the rules that hand each stored
# name, in the archive's order, to listed(NAME[, FLAG]). It prints "INDEX<tab>FLAG<tab>NAME"
# (INDEX counts from 0) of the one that the variable pm_want names. The door hands over the
# member's stored name, so a name equal to it byte for byte is the one. Some command lines
# carry the name as the catalogue shows it, in other letters: then the one name that equals it
# without regard to the case of A-Z is taken, and none when two do. "*" and "?" are plain
# characters here. Ends with status 1 when no name is picked.
PICK_AWK='
    BEGIN { want = ENVIRON["pm_want"] ""; lower_want = tolower(want); count = 0; folded = 0 }
    function listed(name, flag) {
        if (name == want) { pick = count "\t" flag "\t" name; exact = 1; exit }
        if (tolower(name) == lower_want) { folded++; pick = count "\t" flag "\t" name }
        count++
    }
    END { if (!exact && folded != 1) exit 1; print pick }'

# picked TEXT: PICK_INDEX, PICK_FLAG and PICKED (the stored name) of what PICK_AWK printed.
picked() {
    PICK_INDEX=${1%%	*}
    pk_rest=${1#*	}
    PICK_FLAG=${pk_rest%%	*}
    PICKED=${pk_rest#*	}
}

# pick_listed WANT NAMES: pick the member that WANT names from NAMES, one a line. A name equal
# to WANT byte for byte is found by the shell; only otherwise does awk compare letters.
pick_listed() {
    PICK_INDEX='' PICK_FLAG='' PICKED=''
    case $1 in
        *"$NL"*) return 1 ;;    # no line holds a line feed
    esac
    case $NL$2$NL in
        *"$NL$1$NL"*) PICKED=$1; return 0 ;;
    esac
    [ -n "$2" ] || return 1
    pl_pick=$(printf '%s\n' "$2" | pm_want=$1 awk "$PICK_AWK"' { listed($0) }') || return 1
    picked "$pl_pick"
}

# Make WORK, a private directory inside DIR that the tool writes into. It is removed however
# the adapter ends, so that nothing but the delivered member stays behind.
make_work_dir() {
    WORK=$(mktemp -d -- "${1%/}/.kestrova.XXXXXX") || die "cannot make a work directory in $1"
    trap 'rm -rf -- "$WORK"' EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# work_file: UNPACKED is the one entry other than a directory that the tool wrote under WORK,
# or "" when there is none. The tools here write one flat file, which a glob finds; WORK is
# searched only when that finds none (a tool that kept the member's directories).
work_file() {
    for UNPACKED in "$WORK"/* "$WORK"/.*; do
        case ${UNPACKED##*/} in .|..) continue ;; esac
        [ -d "$UNPACKED" ] && continue
        [ -e "$UNPACKED" ] && return 0      # else the "*" that matched nothing
    done
    UNPACKED=$(find "$WORK" -mindepth 1 ! -type d -print | head -n 1)
}

# Move FILE, the member the tool wrote, into DIR under the stored name without its directory
# (some tools rename odd names, so the stored name decides). A file of that name already in
# DIR, in any letter case, is left as it is and the member is not delivered.
deliver() {
    dv_name=${2##*/}
    dv_name=${dv_name##*\\}
    case $dv_name in
        ""|.|..) die "$2 names no file: not extracted" ;;
    esac
    [ ! -L "$1" ] || die "$2 is a symbolic link: not extracted"
    [ -f "$1" ] || die "$2: the tool extracted no file"
    resolve "${DIR%/}/$dv_name"
    dv_target=$RESOLVED
    if [ -e "$dv_target" ] || [ -L "$dv_target" ]; then
        die "$dv_target already exists: left as it is, $2 not extracted"
    fi
    mv -f -- "$1" "$dv_target" || die "cannot write $dv_target"
}

# A damaged archive: the members before the damage are delivered, whole, and never one that the
# damage runs through. arc, unar and arj read an archive from its start and extract a member as
# they reach it, checking its CRC as they finish it, and a damaged archive makes them fail only
# later, when they read on for the next header. Such a failure, and only such a one, still
# delivers the member: the tool's own words must say that the member came out whole and that
# what failed was the rest of the archive.
#
# arc_whole_before_damage STATUS SAID: status 0 when arc, ending with STATUS and saying SAID,
# failed at a header after the member: arc dies (status 1) at a header it cannot read, saying
# "ARCHIVE was truncated" or "Invalid header in archive ARCHIVE" (ARCHIVE as it was given,
# ABSOLUTE), and it says "WARNING: File NAME fails CRC check" of a member before it reads on.
# Any other complaint of arc's, such as one about a member's packing, and the member is not
# taken.
arc_whole_before_damage() {
    [ "$1" -eq 1 ] || return 1
    case $2 in
        *WARNING*|*"ARC: "*"ARC: "*) return 1 ;;
        *"ARC: $ABSOLUTE was truncated$NL"*|*"ARC: Invalid header in archive $ABSOLUTE$NL"*) return 0 ;;
    esac
    return 1
}
# unar_whole_before_damage STATUS SAID: the same for unar, which ends with status 1 saying
# "Archive parsing failed!" when it cannot read on, and names every member it could not
# extract whole ("NAME  (SIZE B)... Failed! (WHY)", then "... failed (1 file failed.)").
unar_whole_before_damage() {
    [ "$1" -eq 1 ] || return 1
    case $2 in
        *"... Failed!"*|*" failed ("*) return 1 ;;
        *"Archive parsing failed!"*) return 0 ;;
    esac
    return 1
}

# ZIP: Info-ZIP unzip and zip. unzip takes the archive and every member name as patterns: in a
# member name "\", "[", "*" and "?" are escaped with "\", and a leading "-" too (after the
# archive, "-x" and "-d" are options); the archive name is put as zip_archive (adapter-lib.sh)
# says. sed runs only for a name that holds one of them.
zip_pattern() {
    case $1 in
        *\\*|*\[*|*\**|*\?*)
            ZIP_PATTERN=$(printf '%s\n' "$1" | sed 's/\\/\\\\/g; s/\[/\\[/g; s/\*/\\*/g; s/?/\\?/g') ;;
        *) ZIP_PATTERN=$1 ;;
    esac
    case $ZIP_PATTERN in
        -*) ZIP_PATTERN=\\$ZIP_PATTERN ;;
    esac
}
# A ZIP cut short has lost its central directory, which unzip reads it by (it finds none and
# ends with status 9): unar reads such an archive by its local headers, and checks each
# member's CRC-32, so it picks and extracts the member then, as for ZOO and PAK, from an
# archive that lsar takes for a ZIP.
zip_pick() {
    zip_archive
    zp_names=$(unzip -Z1 "$ZIP_ARCHIVE" 2>/dev/null)
    if [ $? -eq 9 ]; then
        ZIP_BY_LOCAL_HEADERS=1
        unar_pick "$1" Zip
        return
    fi
    pick_listed "$1" "$zp_names"
}
zip_unpack() {
    [ -z "${ZIP_BY_LOCAL_HEADERS-}" ] || { unar_unpack "$1"; return; }
    zip_pattern "$2"
    unzip -qq -o -j "$ZIP_ARCHIVE" "$ZIP_PATTERN" -d "$WORK" >&2
    [ $? -le 1 ] || return 1    # 1 is a warning, such as a stripped leading "/"
    work_file
}
# -T: the new archive is tested before the file is removed.
zip_pack() { zip -q -j -m -T -X -nw "$ARCHIVE" -- "$FILE" >&2; }

# ARC: arc. Its names never hold a directory (arc refuses such archives), "@" starts a list
# file, and "*" and "?" are patterns: extraction runs in WORK and takes the one file wanted.
arc_pick() {
    ap_pick=$(arc l "$ARCHIVE" 2>/dev/null | pm_want=$1 awk "$PICK_AWK"'
        /^============/ { body = 1; next }
        /^        ====/ { body = 0 }
        body { name = substr($0, 1, 12); sub(/ +$/, "", name); listed(name) }') || return 1
    picked "$ap_pick"
}
arc_unpack() {
    absolute "$ARCHIVE"
    au_said=$(cd "$WORK" && arc xo "$ABSOLUTE" "./$2" 2>&1)
    au_status=$?
    [ -z "$au_said" ] || printf '%s\n' "$au_said" >&2
    [ "$au_status" -eq 0 ] || arc_whole_before_damage "$au_status" "$au_said" || return 1
    UNPACKED=$WORK/$2
}
# arc 5.21 sometimes squeezes a member into data that fails its own CRC test, so each added
# member is tested and, when the archive fails, stored instead; the file goes only then.
arc_pack() {
    case ${FILE##*/} in
        *[*?]*) die "arc takes ${FILE##*/} for a pattern: not packed" ;;
    esac
    if arc a "$ARCHIVE" "$FILE" >&2 && arc t "$ARCHIVE" >/dev/null 2>&1; then
        rm -f -- "$FILE"
        return
    fi
    say "arc wrote ${FILE##*/} damaged: storing it instead"
    arc d "$ARCHIVE" "$FILE" >&2
    arc as "$ARCHIVE" "$FILE" >&2 && arc t "$ARCHIVE" >&2 && rm -f -- "$FILE"
}

# ZOO and PAK: unar. The general way picks the member by its index, so no name reaches unar;
# lsar's first line names the archive and, after ": ", its format, which unar_pick FORMAT
# requires to be FORMAT.
unar_pick() {
    up_pick=$(lsar -nr "$ARCHIVE" 2>/dev/null | pm_want=$1 up_format=${2-} awk "$PICK_AWK"'
        NR == 1 { format = ENVIRON["up_format"]; if (format != "" && $0 !~ (": " format "$")) exit; next }
        { listed($0) }') || return 1
    picked "$up_pick"
}
unar_unpack() {
    uu_said=$(unar -q -nr -f -D -o "$WORK" -i "$ARCHIVE" "$1" 2>&1)
    uu_status=$?
    [ -z "$uu_said" ] || printf '%s\n' "$uu_said" >&2
    [ "$uu_status" -eq 0 ] || unar_whole_before_damage "$uu_status" "$uu_said" || return 1
    work_file
}
zoo_pick() { unar_pick "$@"; }
zoo_unpack() { unar_unpack "$@"; }
pak_pick() { unar_pick "$@"; }
pak_unpack() { unar_unpack "$@"; }

# LZH: lhasa reads, jlha-utils' lha writes (level-0 headers, as LHarc wrote them). lhasa's
# names are patterns with "*" and "?" (more files may land in WORK than the one taken, which
# is picked by its name), it extracts without directories, and it takes every word after the
# archive for a name, so one that starts with "-" is passed as it is.
#
# lzh_list ARCHIVE PROGRAM WANT: run the awk PROGRAM, which defines listed(NAME), over the
# stored names of ARCHIVE, with WANT in pm_want.
lzh_list() {
    lhasa l "$1" 2>/dev/null | pm_want=$3 awk "$2"'
        /^---------- / { body = !body; next }
        body && match($0, /[0-9]% [A-Z][a-z][a-z] [ 0-9][0-9] ( [0-9][0-9][0-9][0-9]|[0-9][0-9]:[0-9][0-9]) /) {
            listed(substr($0, RSTART + RLENGTH))
        }'
}
lzh_pick() {
    lp_pick=$(lzh_list "$ARCHIVE" "$PICK_AWK" "$1") || return 1
    picked "$lp_pick"
}
lzh_unpack() {
    lhasa "xqifw=$WORK" "$ARCHIVE" "$2" >&2 || return 1
    UNPACKED=$WORK/${2##*/}
}
# Status 0 when the listing holds a name equal to pm_want without regard to the case of A-Z.
LZH_HOLDS_AWK='
    BEGIN { want = tolower(ENVIRON["pm_want"]) }
    function listed(name) { if (tolower(name) == want) { found = 1; exit } }
    END { exit !found }'
# lha reports no failure in its exit status and keeps a backup of an archive it changes: it
# works on a copy in WORK, which replaces the archive once lhasa has tested it and finds the
# member in it.
lzh_pack() {
    case $ARCHIVE in */*) lp_home=${ARCHIVE%/*}/ ;; *) lp_home=./ ;; esac
    case $FILE in */*) lp_dir=${FILE%/*}/ ;; *) lp_dir=./ ;; esac
    lp_name=${FILE##*/}
    make_work_dir "$lp_home"
    absolute "$WORK/${ARCHIVE##*/}"
    lp_copy=$ABSOLUTE
    if [ -f "$ARCHIVE" ]; then cp -p -- "$ARCHIVE" "$lp_copy" || return 1; fi
    (cd "$lp_dir" && lha a0q "$lp_copy" "$lp_name") >&2
    lhasa tq "$lp_copy" >&2 || return 1
    lzh_list "$lp_copy" "$LZH_HOLDS_AWK" "$lp_name" || return 1
    mv -f -- "$lp_copy" "$ARCHIVE" && rm -f -- "$FILE"
}
