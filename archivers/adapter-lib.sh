# Shared part of the archiver adapters and dsz.com. Each adapter checks its own command line,
# sources this file and calls one job: extract_member, extract_joined or pack_member, with the
# tool functions of one format (zip, arc, pak, zoo, lzh). Sourced, never run on its own.
#
# Every path from the door goes through the same three steps: "\" becomes "/", each component
# is looked up without regard to letter case as the door's own lookup does, and a relative path
# that starts with "-" or "@" gets "./" in front, so that no tool takes it for an option or a
# list file. Member names reach a tool only as one argument, escaped for that tool's patterns.

LC_ALL=C
export LC_ALL
PROG=${0##*/}

say() { printf '%s: %s\n' "$PROG" "$*" >&2; }
die() { say "$*"; exit 1; }

# usage FORM...: print the accepted command lines and end with status 2.
usage() {
    for form in "$@"; do printf 'usage: %s\n' "$form" >&2; done
    exit 2
}

# A DOS path may use "\" as its separator.
slashes() { printf '%s\n' "$1" | tr '\\' /; }

plain() {
    case $1 in
        -*|@*) printf './%s\n' "$1" ;;
        *) printf '%s\n' "$1" ;;
    esac
}

absolute() {
    case $1 in
        /*) printf '%s\n' "$1" ;;
        *) printf '%s/%s\n' "$PWD" "$1" ;;
    esac
}

# Read names, one a line, and print the first that equals NAME without regard to the case of
# A-Z; status 1 when there is none.
find_name() {
    fn_want=$1 awk 'BEGIN { want = tolower(ENVIRON["fn_want"]) }
                    tolower($0) == want { print; found = 1; exit }
                    END { exit !found }'
}

# Print the entry of directory DIR ("" for the current one, else ending in "/") whose name
# equals NAME without regard to letter case, or NAME itself when there is none.
case_variant() {
    # ls writes one name a line: a name holding a line feed is never matched.
    cv_found=$(ls -a -- "${1:-.}" 2>/dev/null | find_name "$2")
    if [ -n "$cv_found" ] && { [ -e "$1$cv_found" ] || [ -L "$1$cv_found" ]; }; then
        printf '%s\n' "$cv_found"
    else
        printf '%s\n' "$2"
    fi
}

# Print PATH as the door finds it: each component that does not exist as written becomes the
# entry of its directory that differs from it only in letter case; a component without such
# an entry stays as written (a file yet to be made takes the spelling given).
resolve() {
    rs_done=
    rs_rest=$1
    case $rs_rest in /*) rs_done=/ rs_rest=${rs_rest#/} ;; esac
    while [ -n "$rs_rest" ]; do
        rs_comp=${rs_rest%%/*}
        rs_sep=
        case $rs_rest in
            */*) rs_rest=${rs_rest#*/} rs_sep=/ ;;
            *) rs_rest= ;;
        esac
        [ -n "$rs_comp" ] || continue
        if [ ! -e "$rs_done$rs_comp" ] && [ ! -L "$rs_done$rs_comp" ]; then
            rs_comp=$(case_variant "$rs_done" "$rs_comp")
        fi
        rs_done=$rs_done$rs_comp$rs_sep
    done
    printf '%s\n' "$rs_done"
}

# A path from the door, ready to hand to a tool.
door_path() { plain "$(resolve "$(slashes "$1")")"; }

# Read the stored names of an archive, one a line, and print "INDEX<tab>NAME" (INDEX counts
# from 0) of the one that MEMBER names. The door hands over the member's stored name, so a
# name equal to MEMBER byte for byte is the one. Some command lines carry the name as the
# catalogue shows it, in other letters: then the one name that equals MEMBER without regard
# to the case of A-Z is taken, and none when two do. "*" and "?" are plain characters here.
# Ends with status 1 when no name is picked.
pick_member() {
    pm_want=$1 awk '
        BEGIN { want = ENVIRON["pm_want"] ""; lower_want = tolower(want); folded = 0 }
        $0 == want { print (NR - 1) "\t" $0; exact = 1; exit }
        tolower($0) == lower_want { folded++; pick = (NR - 1) "\t" $0 }
        END { if (exact) exit 0; if (folded != 1) exit 1; print pick }'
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

# Print the one entry other than a directory that the tool wrote under WORK.
work_file() { find "$WORK" -mindepth 1 ! -type d -print | head -n 1; }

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
    dv_target=$(resolve "${DIR%/}/$dv_name")
    if [ -e "$dv_target" ] || [ -L "$dv_target" ]; then
        die "$dv_target already exists: left as it is, $2 not extracted"
    fi
    mv -f -- "$1" "$dv_target" || die "cannot write $dv_target"
}

# extract_member ARCHIVE DIR MEMBER FORMAT: extract the member that MEMBER names from ARCHIVE
# straight into DIR (no directories are made) with the tools of FORMAT.
extract_member() {
    ARCHIVE=$(door_path "$1")
    DIR=$(door_path "${2:-.}")
    em_member=$3
    [ -n "$em_member" ] || die "no member named"
    [ -f "$ARCHIVE" ] || die "cannot open archive $ARCHIVE"
    [ -d "$DIR" ] || die "no directory $DIR"
    em_pick=$("$4"_names | pick_member "$em_member") || die "$ARCHIVE holds no member $em_member"
    em_stored=${em_pick#*	}
    make_work_dir "$DIR"
    em_file=$("$4"_unpack "${em_pick%%	*}" "$em_stored") || die "cannot extract $em_stored from $ARCHIVE"
    deliver "$em_file" "$em_stored"
}

# extract_joined ARCHIVE DIRMEMBER FORMAT: the same, for the tools that take the directory
# and the member written together as one argument.
extract_joined() {
    ej_path=$(slashes "$2")
    case $ej_path in
        */*) extract_member "$1" "${ej_path%/*}/" "${ej_path##*/}" "$3" ;;
        *) extract_member "$1" . "$ej_path" "$3" ;;
    esac
}

# pack_member ARCHIVE FILE FORMAT: move FILE into ARCHIVE (made when missing) under its own
# name without directory, as the archivers' move mode does.
pack_member() {
    ARCHIVE=$(door_path "$1")
    FILE=$(door_path "$2")
    [ ! -L "$FILE" ] || die "$FILE is a symbolic link: not packed"
    [ -f "$FILE" ] || die "no file $FILE to pack"
    "$3"_pack || die "could not add $FILE to $ARCHIVE"
    [ -f "$ARCHIVE" ] && [ ! -e "$FILE" ] || die "could not add $FILE to $ARCHIVE"
}

cannot_pack() { die "no tool on this system writes $1 archives: $2 is not packed"; }

# ZIP: Info-ZIP unzip and zip. unzip takes the archive and every member name as patterns: in a
# member name "\", "[", "*" and "?" are escaped with "\", and a leading "-" too (after the
# archive, "-x" and "-d" are options); in the archive name, which knows no "\" escape, "[", "*"
# and "?" are each put in brackets.
zip_pattern() {
    printf '%s\n' "$1" | sed 's/\\/\\\\/g; s/\[/\\[/g; s/\*/\\*/g; s/?/\\?/g; s/^-/\\-/'
}
zip_archive() { printf '%s\n' "$ARCHIVE" | sed 's/[[*?]/[&]/g'; }
zip_names() { unzip -Z1 "$(zip_archive)" 2>/dev/null; }
zip_unpack() {
    unzip -qq -o -j "$(zip_archive)" "$(zip_pattern "$2")" -d "$WORK" >&2
    [ $? -le 1 ] || return 1    # 1 is a warning, such as a stripped leading "/"
    work_file
}
# -T: the new archive is tested before the file is removed.
zip_pack() { zip -q -j -m -T -X -nw "$ARCHIVE" -- "$FILE" >&2; }

# ARC: arc. Its names never hold a directory (arc refuses such archives), "@" starts a list
# file, and "*" and "?" are patterns: extraction runs in WORK and takes the one file wanted.
arc_names() {
    arc l "$ARCHIVE" 2>/dev/null | awk '
        /^============/ { body = 1; next }
        /^        ====/ { body = 0 }
        body { name = substr($0, 1, 12); sub(/ +$/, "", name); print name }'
}
arc_unpack() {
    au_archive=$(absolute "$ARCHIVE")
    (cd "$WORK" && arc xo "$au_archive" "./$2") >&2 || return 1
    printf '%s\n' "$WORK/$2"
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

# ZOO and PAK: unar, which picks the member by its index, so no name reaches it.
unar_names() { lsar -nr "$ARCHIVE" 2>/dev/null | awk 'NR > 1'; }
unar_unpack() {
    unar -q -nr -f -D -o "$WORK" -i "$ARCHIVE" "$1" >&2 || return 1
    work_file
}
zoo_names() { unar_names; }
zoo_unpack() { unar_unpack "$@"; }
pak_names() { unar_names; }
pak_unpack() { unar_unpack "$@"; }

# LZH: lhasa reads, jlha-utils' lha writes (level-0 headers, as LHarc wrote them). lhasa's
# names are patterns with "*" and "?" (more files may land in WORK than the one taken, which
# is picked by its name), it extracts without directories, and it takes every word after the
# archive for a name, so one that starts with "-" is passed as it is.
lzh_names() {
    lhasa l "${1:-$ARCHIVE}" 2>/dev/null | awk '
        /^---------- / { body = !body; next }
        body && match($0, /[0-9]% [A-Z][a-z][a-z] [ 0-9][0-9] ( [0-9][0-9][0-9][0-9]|[0-9][0-9]:[0-9][0-9]) /) {
            print substr($0, RSTART + RLENGTH)
        }'
}
lzh_unpack() {
    lhasa "xqifw=$WORK" "$ARCHIVE" "$2" >&2 || return 1
    printf '%s\n' "$WORK/${2##*/}"
}
# lha reports no failure in its exit status and keeps a backup of an archive it changes: it
# works on a copy in WORK, which replaces the archive once lhasa has tested it and finds the
# member in it.
lzh_pack() {
    case $ARCHIVE in */*) lp_home=${ARCHIVE%/*}/ ;; *) lp_home=./ ;; esac
    case $FILE in */*) lp_dir=${FILE%/*}/ ;; *) lp_dir=./ ;; esac
    lp_name=${FILE##*/}
    make_work_dir "$lp_home"
    lp_copy=$(absolute "$WORK/${ARCHIVE##*/}")
    if [ -f "$ARCHIVE" ]; then cp -p -- "$ARCHIVE" "$lp_copy" || return 1; fi
    (cd "$lp_dir" && lha a0q "$lp_copy" "$lp_name") >&2
    lhasa tq "$lp_copy" >&2 || return 1
    lzh_names "$lp_copy" | find_name "$lp_name" >/dev/null || return 1
    mv -f -- "$lp_copy" "$ARCHIVE" && rm -f -- "$FILE"
}
