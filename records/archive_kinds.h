// The one table of archive kinds. Each row is one archive-type code: the labels, the
// file-name extensions and how they choose the kind, the archiver command lines (or the
// viewer's own extraction), what the listing shows of packed sizes, and the format whose
// catalogue reader lists it. Codes 0 to 10 are values of the record's `extractor` byte;
// the later kinds are chosen by an archive's name alone. Type detection, the listing,
// reading, marking, downloading, the log and setup all read this table; a new kind is one
// row here plus its format's reader row (viewer/readers/, named in the list of
// archive_reading.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestrova {

// The catalogue reader a kind is listed with.
enum class ArchiveFormat : uint8_t {
    none,
    arc,                   // ARC and PAK
    zip,
    zoo,
    lzh,
    lzh_self_extracting,   // the LZH data inside an LHarc program
    arj,
    rar,                   // RAR 4 and RAR 5, through libarchive
    seven_zip,             // through libarchive
    tar,                   // plain or in one gzip, bzip2 or xz stream, through libarchive
};

// How an extracting archiver is told where to put the member.
enum class Target : uint8_t {
    none,         // no archiver: the kind has no extraction command
    separate,     // archive, directory, member
    joined,       // archive, the directory followed directly by the member's file name
    current_dir,  // archive, member: it extracts into its current directory, the work directory
    in_process,   // no archiver: the viewer unpacks the member into the work directory itself
};

// How a packer is told which file to move into the temporary archive.
enum class Source : uint8_t {
    work_path,   // the work directory and the member's file name
    bare_name,   // the file name alone, the packer running in the work directory
};

struct ArchiverCommand {
    const char* program = nullptr;   // looked up in the current directory, then along PATH
    const char* name = nullptr;      // argument 0
    const char* command = nullptr;   // the first argument; nullptr when there is none
};

struct ExtractCommand {
    ArchiverCommand archiver;
    Target target = Target::none;
};

struct PackCommand {
    ArchiverCommand archiver;   // command is the move mode
    Source source = Source::work_path;
};

// How an archive's name chooses a kind.
enum class NameMatch : uint8_t {
    anywhere,   // one of the texts anywhere in the name, letter case as written (the door's own kinds)
    name_end,   // the name ends in one of them, letter case aside, and no text of the door's own
                // kinds occurs in it; the record's code stays as it is
};

constexpr size_t KIND_EXTENSIONS = 7;

struct ArchiveKind {
    int8_t code;
    const char* status_label;   // status row 24; nullptr for a code that is no archive type
    const char* type_label;     // the listing's heading and total line
    // Name texts that choose this kind, as match says, in the order of the table; the
    // first is also the kind's default extension.
    const char* extensions[KIND_EXTENSIONS];
    ArchiveFormat format;
    ExtractCommand extract;
    PackCommand pack;   // no program: the kind is never the default archiver
    // The extension of the temporary archive of marked members when it is not the first
    // of extensions (a self-extracting program packs into a plain LZH archive).
    const char* packs_into;
    NameMatch match = NameMatch::anywhere;
    // Whether the listing shows each member's packed size. A format that keeps none per
    // member (a solid block, one compressed stream) gets the size twice instead, and the
    // heading note, a line under the heading that says so.
    bool packed_sizes = true;
    const char* heading_note = nullptr;
};

constexpr ArchiverCommand PKXARC{"pkxarc.com", "pkxarc", nullptr};
constexpr ArchiverCommand PKUNPAK{"pkunpak.exe", "pkunpak", nullptr};
constexpr ArchiverCommand PAK_E{"pak.exe", "pak", "e"};
constexpr ArchiverCommand ARC_E{"arc.exe", "arc", "e"};
constexpr ArchiverCommand PKUNZIP{"pkunzip.exe", "pkunzip", "-x"};
constexpr ArchiverCommand ZOO_E{"zoo.exe", "zoo", "-e"};
constexpr ArchiverCommand LHARC_E{"lharc.exe", "lharc", "e"};
constexpr ArchiverCommand ARJ_E{"arj.exe", "arj", "e"};

constexpr ArchiverCommand PKARC_M{"pkarc.com", "pkarc", "m"};
constexpr ArchiverCommand PKPAK_M{"pkpak.exe", "pkpak", "m"};
constexpr ArchiverCommand PAK_M{"pak.exe", "pak", "m"};
constexpr ArchiverCommand ARC_M{"arc.exe", "arc", "m"};
constexpr ArchiverCommand PKZIP_M{"pkzip.exe", "pkzip", "-m"};
constexpr ArchiverCommand ZOO_M{"zoo.exe", "zoo", "-M"};
constexpr ArchiverCommand LHARC_M{"lharc.exe", "lharc", "m"};

constexpr const char* NOT_PER_MEMBER = "  Packed sizes are not kept per member: the size is shown twice\n";

// Codes 0 to 6 are the default archivers a sysop may choose; 9 and 10 come only from a
// name. Codes 7 and 8 are no archive type. Codes 11 on are chosen by the end of a name,
// never by the record's code, and are no default archiver: they pack nothing.
inline constexpr ArchiveKind ARCHIVE_KINDS[] = {
    {0, "Pkxarc", "ARC", {".arc"}, ArchiveFormat::arc,
     {PKXARC, Target::separate}, {PKARC_M}, nullptr},
    {1, "Pkunpak", "ARC", {".arc"}, ArchiveFormat::arc,
     {PKUNPAK, Target::separate}, {PKPAK_M}, nullptr},
    {2, "Pak", "ARC", {".pak"}, ArchiveFormat::arc,
     {PAK_E, Target::joined}, {PAK_M}, nullptr},
    {3, "Arc", "ARC", {".arc"}, ArchiveFormat::arc,
     {ARC_E, Target::joined}, {ARC_M}, nullptr},
    {4, "Pkunzip", "ZIP", {".zip"}, ArchiveFormat::zip,
     {PKUNZIP, Target::separate}, {PKZIP_M}, nullptr},
    {5, "Zoo", "ZOO", {".zoo"}, ArchiveFormat::zoo,
     {ZOO_E, Target::current_dir}, {ZOO_M, Source::bare_name}, nullptr},
    {6, "Lharc", "LZH", {".lzh"}, ArchiveFormat::lzh,
     {LHARC_E, Target::separate}, {LHARC_M}, nullptr},
    {9, "LHSFX", "LZH", {".exe"}, ArchiveFormat::lzh_self_extracting,
     {LHARC_E, Target::separate}, {LHARC_M}, ".lzh"},
    {10, "LHSFX", "LZH", {".com"}, ArchiveFormat::lzh_self_extracting,
     {LHARC_E, Target::separate}, {LHARC_M}, ".lzh"},
    {11, "ARJ", "ARJ", {".arj"}, ArchiveFormat::arj,
     {ARJ_E, Target::separate}, {}, nullptr, NameMatch::name_end},
    {12, "RAR", "RAR", {".rar"}, ArchiveFormat::rar,
     {{}, Target::in_process}, {}, nullptr, NameMatch::name_end},
    {13, "7-Zip", "7-Zip", {".7z"}, ArchiveFormat::seven_zip,
     {{}, Target::in_process}, {}, nullptr, NameMatch::name_end, false, NOT_PER_MEMBER},
    {14, "TAR", "TAR", {".tar", ".tgz", ".tbz", ".txz", ".tar.gz", ".tar.bz2", ".tar.xz"}, ArchiveFormat::tar,
     {{}, Target::in_process}, {}, nullptr, NameMatch::name_end, false, NOT_PER_MEMBER},
};

// The row of a code, or nullptr for a code that is no archive type.
constexpr const ArchiveKind* archive_kind(int8_t code)
{
    for (const ArchiveKind& kind : ARCHIVE_KINDS)
        if (kind.code == code)
            return &kind;
    return nullptr;
}

// The highest code a sysop may choose as the default archiver.
constexpr int8_t LAST_DEFAULT_CODE = 6;
// The highest code the record's `extractor` byte stands for a kind with; a higher value
// there (a stray -e digit) is no archive type, as it always was.
constexpr int8_t LAST_RECORD_CODE = 10;

// The row of the record's code, or nullptr when that code is no archive type.
constexpr const ArchiveKind* record_kind(int8_t code)
{
    return code <= LAST_RECORD_CODE ? archive_kind(code) : nullptr;
}

// The default extension of a default archiver's code, or "" for any other code.
constexpr const char* default_extension(int8_t code)
{
    const ArchiveKind* kind = code <= LAST_DEFAULT_CODE ? archive_kind(code) : nullptr;
    return kind != nullptr ? kind->extensions[0] : "";
}

// The extension of the temporary archive of marked members packed by code's packer.
constexpr const char* temporary_archive_extension(int8_t code)
{
    const ArchiveKind* kind = record_kind(code);
    if (kind == nullptr)
        return "";
    return kind->packs_into != nullptr ? kind->packs_into : kind->extensions[0];
}

// The code an archive's name selects: the first row, in table order, one of whose texts
// occurs in the name (a plain, case-sensitive search), ".arc" taken only when the current
// code is not an ARC code already; current when none occurs.
int8_t archive_code_by_name(std::string_view name, int8_t current);

// Whether extension (without its dot, in lower case) is one of the extensions of the door's
// own kinds (NameMatch::anywhere).
bool is_own_kind_extension(std::string_view extension);

// The kind an archive is read as, code being what archive_code_by_name gave for its name:
// when no text of the door's own kinds occurs in the name and the name ends in an extension
// of a later kind (letter case aside, ".tar.gz" and the like whole), that kind; otherwise
// the record's kind of code. nullptr for none.
const ArchiveKind* archive_kind_by_name(std::string_view name, int8_t code);

}  // namespace kestrova
