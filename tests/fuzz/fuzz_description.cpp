// A description takes any bytes: what is shown of it is at most its lines of at most its
// characters, without a control byte, a blank at a line's end or a blank line at the end.
#include "viewer/description.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    std::vector<std::string> lines = kestrova::description_lines({data, size});
    if (lines.size() > kestrova::DESCRIPTION_LINES || (!lines.empty() && lines.back().empty()))
        std::abort();
    for (const std::string& line : lines) {
        if (line.size() > kestrova::DESCRIPTION_COLUMNS || (!line.empty() && line.back() == ' '))
            std::abort();
        for (char c : line)
            if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F)
                std::abort();
    }
    return 0;
}
