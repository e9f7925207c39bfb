// Code page 437, the PC's character set, and its Unicode code points: the local console
// and the caller's line both show it in UTF-8 where the other side speaks that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrova::platform {

// The code point of each of the 256 bytes. Bytes below 128 are ASCII, also the controls,
// which the door sends as controls (ESC, CR, LF, BEL, BS), never as their PC glyphs.
uint16_t cp437_code_point(uint8_t byte);

// The byte whose code point is cp; nullopt when code page 437 has none.
std::optional<uint8_t> cp437_byte(uint32_t cp);

// Append bytes to out, each byte above 127 as its UTF-8 encoding.
void append_cp437_as_utf8(const uint8_t* bytes, size_t n, std::string& out);

}  // namespace kestrova::platform
