#include "records/archive_kinds.h"

namespace kestrova {

namespace {

constexpr std::string_view ARC_TEXT = ".arc";
constexpr int8_t ARC_CODE = 3;   // the ARC archiver Debian's arc stands in for

bool is_arc_code(int8_t code) { return code >= 0 && code <= 3; }

}  // namespace

int8_t archive_code_by_name(std::string_view name, int8_t current)
{
    for (const ArchiveKind& kind : ARCHIVE_KINDS)
        for (const char* text : kind.extensions)
            if (text != nullptr && text != ARC_TEXT && name.find(text) != std::string_view::npos)
                return kind.code;
    // An ARC archive is read as such whatever the default archiver is.
    if (name.find(ARC_TEXT) != std::string_view::npos && !is_arc_code(current))
        return ARC_CODE;
    return current;
}

}  // namespace kestrova
