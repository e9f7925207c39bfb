// The daily limits of the caller's security level (CONFIGWC.BBS) and the node byte
// (NODEINFO.DAT).
#pragma once

#include "converter/caller.h"

#include <cstdint>

namespace kestrova::converter {

constexpr int16_t DEFAULT_FILES_PER_DAY = 10;
constexpr int16_t DEFAULT_KBYTES_PER_DAY = 100;

// Fills files_per_day and kbytes_per_day (the defaults 10 and 100, with a console line,
// when the level is not in the table), port_byte and node_byte. False when CONFIGWC.BBS
// or NODEINFO.DAT cannot be read.
bool read_security_limits(int16_t security_level, CallerInfo& caller, LineInfo& line, int8_t& node_byte);

}  // namespace kestrova::converter
