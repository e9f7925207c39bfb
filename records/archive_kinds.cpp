/*
 * Chooses an archive's kind from its file name by searching the rows of ARCHIVE_KINDS.
 * archive_code_by_name settles the code from texts found anywhere in the name, and
 * archive_kind_by_name then lets a name ending override that code, but only when no such text
 * occurs.
 */
#include "records/archive_kinds.h"

namespace kestrova {

namespace {

constexpr std::string_view ARC_TEXT = ".arc";
constexpr int8_t ARC_CODE = 3;   // the ARC archiver Debian's arc stands in for

bool is_arc_code(int8_t code) { return code >= 0 && code <= 3; }

// Whether a text of the door's own kinds (".arc" included) occurs anywhere in the name.
bool names_an_own_kind(std::string_view name)
{
    if (name.find(ARC_TEXT) != std::string_view::npos)
        return true;
    for (const ArchiveKind& kind : ARCHIVE_KINDS)
        if (kind.match == NameMatch::anywhere)
            for (const char* text : kind.extensions)
                if (text != nullptr && name.find(text) != std::string_view::npos)
                    return true;
    return false;
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool ends_with_blind(std::string_view name, std::string_view end)
{
    // Without this check the subtraction below would wrap and substr would throw.
    if (name.size() < end.size())
        return false;
    std::string_view tail = name.substr(name.size() - end.size());
    for (size_t i = 0; i < end.size(); ++i)
        if (lowered(tail[i]) != lowered(end[i]))
            return false;
    return true;
}

}  // namespace

int8_t archive_code_by_name(std::string_view name, int8_t current)
{
    // Table order decides between several texts: "a.zip.pak" gives 2, as the ".pak" row comes
    // first. ".arc" is left out because several rows share it and the first would always win; with
    // "a.arc" a current code of 1 stays 1, while 4 becomes 3.
    for (const ArchiveKind& kind : ARCHIVE_KINDS)
        if (kind.match == NameMatch::anywhere)
            for (const char* text : kind.extensions)
                if (text != nullptr && text != ARC_TEXT && name.find(text) != std::string_view::npos)
                    return kind.code;
    // An ARC archive is read as such whatever the default archiver is.
    if (name.find(ARC_TEXT) != std::string_view::npos && !is_arc_code(current))
        return ARC_CODE;
    return current;
}

bool is_own_kind_extension(std::string_view extension)
{
    // text + 1 skips the dot, so "zip" matches ".zip" but "ZIP" does not.
    for (const ArchiveKind& kind : ARCHIVE_KINDS)
        if (kind.match == NameMatch::anywhere)
            for (const char* text : kind.extensions)
                if (text != nullptr && text[0] == '.' && extension == text + 1)
                    return true;
    return false;
}

const ArchiveKind* archive_kind_by_name(std::string_view name, int8_t code)
{
    // "A.TAR.GZ" gets the TAR row, but "a.zip.rar" contains ".zip" and falls through to the row of
    // code.
    if (!names_an_own_kind(name))
        for (const ArchiveKind& kind : ARCHIVE_KINDS)
            if (kind.match == NameMatch::name_end)
                for (const char* text : kind.extensions)
                    if (text != nullptr && ends_with_blind(name, text))
                        return &kind;
    return record_kind(code);
}

}  // namespace kestrova
