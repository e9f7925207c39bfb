// The PC colours and bytes of libvterm's cells and the SGR sequences of its pen, for the
// models that read them back: the local screen and the art canvas.
#pragma once

extern "C" {
#include <vterm.h>
}

#include <cstdint>
#include <optional>
#include <string>

namespace kestrova::platform {

// Bytes 128 to 255 go into a model (in UTF-8 mode) as these private code points, so that
// each code-page-437 byte is one cell and none is taken for a C1 control (0x9B would start
// a control sequence) or cut to seven bits, as libvterm's eight-bit mode does.
constexpr uint32_t HIGH_BYTES_AT = 0xE000;

// The three UTF-8 bytes of a high byte's private code point.
inline void high_byte_utf8(uint8_t byte, char out[3])
{
    uint32_t cp = HIGH_BYTES_AT + byte;
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
}

// The byte a high byte's private code point stands for; nullopt for any other character.
inline std::optional<uint8_t> high_byte_of(uint32_t ch)
{
    if (ch >= HIGH_BYTES_AT + 0x80 && ch <= HIGH_BYTES_AT + 0xFF)
        return uint8_t(ch - HIGH_BYTES_AT);
    return std::nullopt;
}

// ANSI colour numbers to PC colour numbers (the low three bits differ in order).
constexpr uint8_t ANSI_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC colour (0 to 15) of a cell's foreground or background. A bold foreground is the
// bright one; the default colours, and any beyond the sixteen, are light grey on black.
inline uint8_t pc_colour(const VTermColor& c, bool is_fg, bool bold)
{
    if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return uint8_t(is_fg ? (bold ? 15 : 7) : 0);
    if (!VTERM_COLOR_IS_INDEXED(&c))
        return uint8_t(is_fg ? 7 : 0);
    uint8_t idx = c.indexed.idx;
    if (idx >= 16)
        return uint8_t(is_fg ? 7 : 0);
    uint8_t pc = uint8_t(ANSI_TO_PC[idx & 7] | (idx & 8));
    if (is_fg && bold)
        pc |= 8;
    return pc;
}

// The SGR parameters (from ";") that give a foreground or background colour again.
inline std::string colour_sgr(const VTermColor& c, bool is_fg)
{
    if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return "";
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        int idx = c.indexed.idx;
        if (idx < 8)
            return ";" + std::to_string((is_fg ? 30 : 40) + idx);
        if (idx < 16)
            return ";" + std::to_string((is_fg ? 90 : 100) + idx - 8);
        return std::string(is_fg ? ";38;5;" : ";48;5;") + std::to_string(idx);
    }
    return std::string(is_fg ? ";38;2;" : ";48;2;") + std::to_string(c.rgb.red) + ";" +
           std::to_string(c.rgb.green) + ";" + std::to_string(c.rgb.blue);
}

// The SGR sequence that gives the state's current pen again.
inline std::string vterm_pen_sgr(VTermState* state)
{
    VTermValue v;
    std::string s = "\x1b[0";
    if (vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &v) && v.boolean)
        s += ";1";
    if (vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &v) && v.number)
        s += ";4";
    if (vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &v) && v.boolean)
        s += ";5";
    if (vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &v) && v.boolean)
        s += ";7";
    if (vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v))
        s += colour_sgr(v.color, true);
    if (vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v))
        s += colour_sgr(v.color, false);
    return s + "m";
}

}  // namespace kestrova::platform
