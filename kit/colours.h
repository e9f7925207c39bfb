// The colours the door uses, as PC text attributes: foreground in bits 0 to 3, background
// in bits 4 to 7. The kit turns them into ANSI colour for a caller who has it.
#pragma once

#include <cstdint>

namespace kestrova::colour {

constexpr uint8_t GREEN = 2;
constexpr uint8_t CYAN = 3;
constexpr uint8_t RED = 4;
constexpr uint8_t MAGENTA = 5;
constexpr uint8_t GREY = 7;
constexpr uint8_t YELLOW = 14;
constexpr uint8_t WHITE = 15;

constexpr uint8_t ERROR = RED;      // errors and refusals
constexpr uint8_t PROMPT = YELLOW;  // prompts and what answers them

// The operator's status lines, never sent to the caller.
constexpr uint8_t STATUS_LABEL = 0x5E;  // yellow on magenta
constexpr uint8_t STATUS_VALUE = 0x1E;  // yellow on blue

}  // namespace kestrova::colour
