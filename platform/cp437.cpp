/*
 * One table of 256 code points, built at compile time from the ASCII range and the listed upper
 * half, drives the conversion from code page 437 to Unicode and UTF-8. The way back searches the
 * upper half directly. Nothing here changes after compilation, so the functions share no mutable
 * state and need no set-up call.
 */
#include "platform/cp437.h"

#include <array>

namespace kestrova::platform {

namespace {

// Bytes 128 to 255: letters, rules and boxes, blocks, Greek and mathematics.
constexpr uint16_t HIGH_HALF[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,   // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,   // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,   // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,   // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,   // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,   // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,   // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,   // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,   // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,   // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,   // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,   // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,   // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,   // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,   // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,   // F8
};

constexpr std::array<uint16_t, 256> make_table()
{
    std::array<uint16_t, 256> table{};
    for (int b = 0; b < 128; ++b)
        table[size_t(b)] = uint16_t(b);
    for (int b = 0; b < 128; ++b)
        table[size_t(128 + b)] = HIGH_HALF[b];
    return table;
}

constexpr std::array<uint16_t, 256> CODE_POINTS = make_table();

}  // namespace

uint16_t cp437_code_point(uint8_t byte) { return CODE_POINTS[byte]; }

std::optional<uint8_t> cp437_byte(uint32_t cp)
{
    // No entry of the upper half lies below 128, so this shortcut never hides a second match.
    if (cp < 128)
        return uint8_t(cp);
    for (int b = 0; b < 128; ++b)
        if (HIGH_HALF[b] == cp)
            return uint8_t(128 + b);
    return std::nullopt;
}

void append_cp437_as_utf8(const uint8_t* bytes, size_t n, std::string& out)
{
    // Room for one byte per input byte; upper-half bytes need two or three, so the string may
    // still grow.
    out.reserve(out.size() + n);
    for (size_t i = 0; i < n; ++i) {
        // The lower half is ASCII as it stands: a run of it is taken at once.
        size_t run = i;
        while (run < n && bytes[run] < 0x80)
            ++run;
        if (run > i) {
            out.append(reinterpret_cast<const char*>(bytes + i), run - i);
            i = run;
            if (i == n)
                break;
        }
        // The run above has ended, so this byte is 0x80 or higher and i is below n.
        uint16_t cp = CODE_POINTS[bytes[i]];
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            // Two bytes carry 5 and 6 bits: byte 0x80 is U+00C7, which goes out as C3 87.
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else {
            // Three bytes carry 4, 6 and 6 bits: byte 0xB0 is U+2591, which goes out as E2 96 91.
            // A 16-bit code point never needs a fourth byte.
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
}

}  // namespace kestrova::platform
