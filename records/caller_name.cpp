/*
 * Strips control bytes before trimming, so blanks that stood behind a control byte go too.
 */
#include "records/caller_name.h"

#include <algorithm>

namespace kestrova {

std::string cleaned_caller_name(std::string_view name)
{
    std::string out(name);
    // Without the cast, bytes from 0x80 up could be negative and be erased.
    std::erase_if(out, [](char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; });
    size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return out.substr(first, out.find_last_not_of(' ') + 1 - first);
}

}  // namespace kestrova
