# Shared part of the archiver adapters and dsz.com. Each adapter checks its own command line,
# sources this file and calls one job: extract_member, extract_joined or pack_member, with the
# tool functions of one format (zip, arc, pak, zoo, lzh). Sourced, never run on its own; what
# only the general way of extracting and packing need is in adapter-general.sh.
#
# Every path from the door goes through the same three steps: "\" becomes "/", each component
# is looked up without regard to letter case as the door's own lookup does, and a relative path
# that starts with "-" or "@" gets "./" in front, so that no tool takes it for an option or a
# list file. Member names reach a tool only as one argument, escaped for that tool's patterns.
#
# The door starts an adapter for every member a caller reads or downloads, so the common case
# is done with the shell's own parameter expansion, patterns and globs, and one run of the tool
# writes the member straight into its place; another program is started only for work the
# shell cannot do. Helpers therefore hand back their result in a variable named after them
# (SLASHED, RESOLVED, DOOR_PATH, ...) rather than on standard output.

LC_ALL=C
export LC_ALL
unset CDPATH
PROG=${0##*/}
NL='
'

say() { printf '%s: %s\n' "$PROG" "$*" >&2; }
die() { say "$*"; exit 1; }

# usage FORM...: print the accepted command lines and end with status 2.
usage() {
    for form in "$@"; do printf 'usage: %s\n' "$form" >&2; done
    exit 2
}

# slashes PATH: SLASHED is PATH with every "\" made "/", as a DOS path may use "\" for its
# separator.
slashes() {
    SLASHED=$1
    while :; do
        case $SLASHED in
            *\\*) SLASHED=${SLASHED%%\\*}/${SLASHED#*\\} ;;
            *) return 0 ;;
        esac
    done
}

# plain PATH: PLAIN is PATH with "./" in front when it starts with "-" or "@".
plain() {
    case $1 in
        -*|@*) PLAIN=./$1 ;;
        *) PLAIN=$1 ;;
    esac
}

# absolute PATH: ABSOLUTE is PATH made absolute against the current directory.
absolute() {
    case $1 in
        /*) ABSOLUTE=$1 ;;
        *) ABSOLUTE=$PWD/$1 ;;
    esac
}

FOLD_SMALL=aAbBcCdDeEfFgGhHiIjJkKlLmMnNoOpPqQrRsStTuUvVwWxXyYzZ
FOLD_CAPITAL=AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz

# fold_pattern NAME: FOLDED is a glob pattern that matches NAME and every spelling of it that
# differs only in the case of A-Z: each letter becomes a bracket of its two cases, "[", "*"
# and "?" a bracket of their own. Status 1 for a NAME holding "\", which such a pattern cannot
# carry (the paths looked up here have every "\" made "/" already).
fold_pattern() {
    FOLDED=
    fp_rest=$1
    while [ -n "$fp_rest" ]; do
        fp_tail=${fp_rest#?}
        fp_char=${fp_rest%"$fp_tail"}
        fp_rest=$fp_tail
        case $fp_char in
            [a-z]) fp_other=${FOLD_SMALL#*"$fp_char"} ;;
            [A-Z]) fp_other=${FOLD_CAPITAL#*"$fp_char"} ;;
            \[|\*|\?) FOLDED=${FOLDED}[$fp_char]; continue ;;
            \\) return 1 ;;
            *) FOLDED=$FOLDED$fp_char; continue ;;
        esac
        FOLDED=${FOLDED}[$fp_char${fp_other%"${fp_other#?}"}]
    done
}

# case_variant DIR NAME: VARIANT is the entry of directory DIR ("" for the current one, else
# ending in "/") whose name equals NAME without regard to letter case, the first in the order
# of the C locale, or NAME itself when there is none (or when NAME holds a "\").
case_variant() {
    VARIANT=$2
    fold_pattern "$2" || return 0
    cv_ifs=$IFS
    IFS=
    for cv_path in "$1"$FOLDED; do break; done
    IFS=$cv_ifs
    # A pattern that matches nothing stays as it is, and is no entry's name.
    if [ "$cv_path" != "$1$FOLDED" ] && { [ -e "$cv_path" ] || [ -L "$cv_path" ]; }; then
        VARIANT=${cv_path#"$1"}
    fi
}

# resolve PATH: RESOLVED is PATH as the door finds it: each component that does not exist as
# written becomes the entry of its directory that differs from it only in letter case; a
# component without such an entry stays as written (a file yet to be made takes the spelling
# given).
resolve() {
    RESOLVED=
    rs_rest=$1
    case $rs_rest in /*) RESOLVED=/ rs_rest=${rs_rest#/} ;; esac
    while [ -n "$rs_rest" ]; do
        rs_comp=${rs_rest%%/*}
        rs_sep=
        case $rs_rest in
            */*) rs_rest=${rs_rest#*/} rs_sep=/ ;;
            *) rs_rest= ;;
        esac
        [ -n "$rs_comp" ] || continue
        if [ ! -e "$RESOLVED$rs_comp" ] && [ ! -L "$RESOLVED$rs_comp" ]; then
            case_variant "$RESOLVED" "$rs_comp"
            rs_comp=$VARIANT
        fi
        RESOLVED=$RESOLVED$rs_comp$rs_sep
    done
}

# door_path PATH: DOOR_PATH is a path from the door, ready to hand to a tool.
door_path() {
    slashes "$1"
    resolve "$SLASHED"
    plain "$RESOLVED"
    DOOR_PATH=$PLAIN
}

# plain_member NAME: status 0 for a member name that every tool here takes as itself, in the
# common case: printable ASCII without "\" or a tool's pattern characters, no component that is
# empty, "." or "..", and no leading "-", "@" or "!" that a tool could take for an option or a
# list file. Every other name goes the general way.
plain_member() {
    case $1 in
        ""|-*|@*|!*|/*|*/|*//*|*[!\ -~]*|*\\*|*\[*|*\]*|*\**|*\?*) return 1 ;;
        .|..|./*|../*|*/.|*/..|*/./*|*/../*) return 1 ;;
    esac
}

# small_letters NAME: SMALL is NAME with every letter A-Z made small.
small_letters() {
    SMALL=
    sl_rest=$1
    while [ -n "$sl_rest" ]; do
        sl_tail=${sl_rest#?}
        sl_char=${sl_rest%"$sl_tail"}
        sl_rest=$sl_tail
        case $sl_char in
            [A-Z]) sl_char=${FOLD_CAPITAL#*"$sl_char"}; sl_char=${sl_char%"${sl_char#?}"} ;;
        esac
        SMALL=$SMALL$sl_char
    done
}

# written: WRITTEN is how many entries of DIR have the member's file name without regard to
# letter case (FOLDED, the pattern of EXTRACTED), KEPT the one spelled EXTRACTED, else the
# first of them.
written() {
    WRITTEN=0 KEPT=
    wr_ifs=$IFS
    IFS=
    for wr_path in "$DIR_SLASH"$FOLDED; do
        # A pattern that matches nothing stays as it is, and is no entry's name.
        [ "$wr_path" != "$DIR_SLASH$FOLDED" ] || break
        WRITTEN=$((WRITTEN + 1))
        [ -n "$KEPT" ] && [ "$wr_path" != "$DIR_SLASH$EXTRACTED" ] || KEPT=$wr_path
    done
    IFS=$wr_ifs
}

# remove_written [KEEP]: remove what the tool wrote into DIR under the member's file name in any
# letter case, all but KEEP.
remove_written() {
    rw_ifs=$IFS
    IFS=
    for rw_path in "$DIR_SLASH"$FOLDED; do
        [ "$rw_path" != "$DIR_SLASH$FOLDED" ] || break
        [ "$rw_path" = "${1-}" ] || rm -rf -- "$rw_path"
    done
    IFS=$rw_ifs
}

# extract_direct MEMBER FORMAT: the common case, one run of the tool (arc's listing first for
# a name in other letters). FORMAT_direct runs the tool so that it writes the member that
# MEMBER names straight into DIR, and ends with status 0 when the tool reported success, 1 when
# it reported a failure, 2 when it takes no such name (it ran nothing). A file of the member's
# name already in DIR, in any letter case, is left as it is and nothing is extracted; that
# file's absence is what tells afterwards what the tool wrote, which goes again however the
# adapter ends unless it is the member delivered. Status 1 when the tool wrote nothing: the
# general way then looks for the member.
extract_direct() {
    EXTRACTED=${1##*/}
    DIR_SLASH=${DIR%/}/
    fold_pattern "$EXTRACTED"
    written
    [ "$WRITTEN" -eq 0 ] || die "$KEPT already exists: left as it is, $1 not extracted"
    trap remove_written EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
    "$2"_direct "$1"
    ed_status=$?
    written
    if [ "$ed_status" -eq 2 ] || [ "$WRITTEN" -eq 0 ]; then
        trap - EXIT HUP INT TERM
        return 1
    fi
    [ "$ed_status" -eq 0 ] || die "cannot extract $1 from $ARCHIVE"
    # Several spellings, none of them the one asked for: the name is not the one member's.
    [ "$WRITTEN" -eq 1 ] || [ "$KEPT" = "$DIR_SLASH$EXTRACTED" ] ||
        die "$ARCHIVE holds more than one member named $1 in other letters: none extracted"
    [ ! -L "$KEPT" ] || die "$1 is a symbolic link: not extracted"
    [ -f "$KEPT" ] || die "$1: the tool extracted no file"
    [ "$WRITTEN" -eq 1 ] || remove_written "$KEPT"
    trap - EXIT HUP INT TERM
}

# general: the functions of the general way and of packing, from adapter-general.sh beside
# this file (in "$here", which the adapter sets). They are read only when needed: parsing them
# is a good part of an adapter's own time.
general() { . "$here/adapter-general.sh" || exit 1; }

# extract_member ARCHIVE DIR MEMBER FORMAT: extract the member that MEMBER names from ARCHIVE
# straight into DIR (no directories are made) with the tools of FORMAT: a plain name by
# FORMAT_direct, any other, and a plain one that the tool does not find as written, by
# FORMAT_pick, which sets PICK_INDEX, PICK_FLAG and PICKED, and FORMAT_unpack, which unpacks
# into a work directory and sets UNPACKED (both of adapter-general.sh).
extract_member() {
    door_path "$1"
    ARCHIVE=$DOOR_PATH
    door_path "${2:-.}"
    DIR=$DOOR_PATH
    em_member=$3
    [ -n "$em_member" ] || die "no member named"
    [ -f "$ARCHIVE" ] || die "cannot open archive $ARCHIVE"
    [ -d "$DIR" ] || die "no directory $DIR"
    if plain_member "$em_member" && extract_direct "$em_member" "$4"; then
        return 0
    fi
    general
    "$4"_pick "$em_member" || die "$ARCHIVE holds no member $em_member"
    make_work_dir "$DIR"
    "$4"_unpack "$PICK_INDEX" "$PICKED" || die "cannot extract $PICKED from $ARCHIVE"
    deliver "$UNPACKED" "$PICKED"
}

# extract_joined ARCHIVE DIRMEMBER FORMAT: the same, for the tools that take the directory
# and the member written together as one argument.
extract_joined() {
    slashes "$2"
    case $SLASHED in
        */*) extract_member "$1" "${SLASHED%/*}/" "${SLASHED##*/}" "$3" ;;
        *) extract_member "$1" . "$SLASHED" "$3" ;;
    esac
}

# pack_member ARCHIVE FILE FORMAT: move FILE into ARCHIVE (made when missing) under its own
# name without directory, as the archivers' move mode does.
pack_member() {
    door_path "$1"
    ARCHIVE=$DOOR_PATH
    door_path "$2"
    FILE=$DOOR_PATH
    [ ! -L "$FILE" ] || die "$FILE is a symbolic link: not packed"
    [ -f "$FILE" ] || die "no file $FILE to pack"
    general
    "$3"_pack || die "could not add $FILE to $ARCHIVE"
    [ -f "$ARCHIVE" ] && [ ! -e "$FILE" ] || die "could not add $FILE to $ARCHIVE"
}

cannot_pack() { die "no tool on this system writes $1 archives: $2 is not packed"; }

# The direct way of each format's tool (see extract_direct).

# ZIP: unzip takes a plain name as its own pattern and writes the member under its last
# component (-j). The archive name, which knows no "\" escape, has "[", "*" and "?" each put in
# brackets; sed runs only for a name that holds one of them.
zip_archive() {
    case $ARCHIVE in
        *\[*|*\**|*\?*) ZIP_ARCHIVE=$(printf '%s\n' "$ARCHIVE" | sed 's/[[*?]/[&]/g') ;;
        *) ZIP_ARCHIVE=$ARCHIVE ;;
    esac
}
zip_direct() {
    zip_archive
    unzip -qq -o -j "$ZIP_ARCHIVE" "$1" -d "$DIR" >&2
    [ $? -le 1 ]
}
# ARC: arc writes into its current directory, and no name of its holds a directory. A name
# with small letters is most likely the catalogue's spelling of one in capitals, as the DOS
# archivers store names, which arc would not find: arc_stored finds the stored one first. Its
# output is kept for a failure: in a damaged archive arc fails after the member it extracted
# whole, which arc_whole_before_damage tells (adapter-general.sh).
arc_direct() {
    case $1 in */*) return 2 ;; esac
    ad_name=$1
    case $1 in
        *[a-z]*) arc_stored "$1" || return 2; ad_name=$STORED ;;
    esac
    absolute "$ARCHIVE"
    ad_home=$PWD
    cd "$DIR" || return 1
    ad_said=$(arc xo "$ABSOLUTE" "./$ad_name" 2>&1)
    ad_status=$?
    cd "$ad_home" || die "cannot return to $ad_home"
    [ -z "$ad_said" ] || printf '%s\n' "$ad_said" >&2
    [ "$ad_status" -eq 0 ] || { general; arc_whole_before_damage "$ad_status" "$ad_said"; }
}
# arc_stored NAME: STORED is the name in the listing of ARCHIVE equal to NAME, else the one
# equal to it without regard to letter case (FOLDED is its pattern); status 1 for none or two.
# arc lists each name from the start of a line, padded with blanks, between two rules.
arc_stored() {
    as_list=$(arc l "$ARCHIVE" 2>/dev/null) || return 1
    as_list=${as_list#*"$NL============  ========  ========="}
    as_list=${as_list%%"$NL        ===="*}$NL
    case $as_list in
        *"$NL$1 "*) STORED=$1; return 0 ;;
        *"$NL"$FOLDED" "*"$NL"$FOLDED" "*) return 1 ;;
        *"$NL"$FOLDED" "*) ;;
        *) return 1 ;;
    esac
    as_from=${as_list#"${as_list%%"$NL"$FOLDED" "*}$NL"}
    STORED=${as_from%"${as_from#$FOLDED}"}
}

# ZOO and PAK: unar takes a name for a pattern with brackets, so it is given FOLDED, the
# pattern of every spelling of the name: of what it writes, the spelling asked for is taken,
# else the only one. It would make a member's directories, so a name with one goes the general
# way; of two members of the same name it takes the first (-s). A failure is looked at as for
# arc (unar_whole_before_damage).
unar_direct() {
    case $1 in */*) return 2 ;; esac
    ud_said=$(unar -q -nr -s -D -o "$DIR" "$ARCHIVE" "$FOLDED" 2>&1)
    ud_status=$?
    [ -z "$ud_said" ] || printf '%s\n' "$ud_said" >&2
    [ "$ud_status" -eq 0 ] || { general; unar_whole_before_damage "$ud_status" "$ud_said"; }
}
zoo_direct() { unar_direct "$@"; }
pak_direct() { unar_direct "$@"; }

# LZH: lhasa. A name without small letters is asked for in small letters too, as lhasa may
# list it so.
lzh_direct() {
    small_letters "$1"
    case $1 in
        *[a-z]*|"$SMALL") lhasa "xqifw=$DIR" "$ARCHIVE" "$1" >&2 ;;
        *) lhasa "xqifw=$DIR" "$ARCHIVE" "$1" "$SMALL" >&2 ;;
    esac
}
