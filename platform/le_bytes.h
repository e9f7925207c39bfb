// Little-endian field access on byte buffers. Every fixed file layout of the system
// (records, archive headers, the other BBS's files) is decoded and encoded through
// these, never by laying a struct over a buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

inline uint16_t get_u16le(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int16_t get_i16le(const uint8_t* p) { return int16_t(get_u16le(p)); }
inline uint32_t get_u32le(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t get_i32le(const uint8_t* p) { return int32_t(get_u32le(p)); }

inline void put_u16le(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put_u32le(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace kestrova
