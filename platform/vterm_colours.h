// The PC colours of libvterm's cells, for the models that read them back: the local screen
// and the art canvas.
#pragma once

extern "C" {
#include <vterm.h>
}

#include <cstdint>

namespace kestrova::platform {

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

}  // namespace kestrova::platform
