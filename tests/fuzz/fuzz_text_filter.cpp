// The text filter takes any bytes: what it lets out holds no control byte but CR, LF, TAB,
// BS and FF, and with ANSI on no sequence but colour, a move held within the text area and
// erase in line.
#include "kit/text_filter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr kestrova::TextArea AREA{80, 23};

// The sequence at out[at] (its ESC), checked; the index after it.
size_t checked_sequence(const std::string& out, size_t at)
{
    if (at + 2 >= out.size() || out[at + 1] != '[')
        std::abort();
    size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || std::strchr("mABCDHK", out[end]) == nullptr)
        std::abort();
    if (out[end] == 'H') {
        int row = std::atoi(out.c_str() + at + 2);
        size_t semi = out.find(';', at + 2);
        int col = semi < end ? std::atoi(out.c_str() + semi + 1) : 0;
        if (row < 1 || row > AREA.rows || col < 1 || col > AREA.cols)
            std::abort();
    }
    return end + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    bool ansi = (data[0] & 1) != 0;
    // Half the runs keep the lines of an 80-column caller to 79 columns.
    int line_room = (data[0] & 2) != 0 ? AREA.cols - 1 : 0;
    kestrova::TextFilter filter(ansi, AREA, 1 + data[0] % AREA.rows, 1, line_room);
    // In two pieces, so that sequences cut between reads are tried too.
    std::string in(reinterpret_cast<const char*>(data + 1), size - 1), out;
    size_t half = in.size() / 2;
    filter.pass(std::string_view(in).substr(0, half), out);
    filter.pass(std::string_view(in).substr(half), out);
    for (size_t i = 0; i < out.size();) {
        uint8_t b = uint8_t(out[i]);
        if (b == 0x1B && ansi) {
            i = checked_sequence(out, i);
            continue;
        }
        if ((b < 0x20 && std::strchr("\b\t\n\f\r", b) == nullptr) || b == 0x7F)
            std::abort();
        ++i;
    }
    return 0;
}
