// The CRC-32 of the ZIP, ARJ and RAR headers (polynomial 0xEDB88320, reflected, started and
// ended with all bits set).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrova {

inline constexpr std::array<uint32_t, 256> CRC32_TABLE = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

// The CRC of n more bytes after those that gave crc (0 for none).
inline uint32_t crc32_update(uint32_t crc, const uint8_t* p, size_t n)
{
    crc = ~crc;
    for (size_t i = 0; i < n; ++i)
        crc = CRC32_TABLE[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

inline uint32_t crc32_of(const uint8_t* p, size_t n) { return crc32_update(0, p, n); }

}  // namespace kestrova
