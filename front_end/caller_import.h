// The caller import at a fresh start, after the options file: the caller's name, time,
// screen mode, limits and line rate from the drop file of -f, or from CALLINFO.BBS.
#pragma once

#include "front_end/drop_file.h"
#include "front_end/startup.h"

#include <cstdint>
#include <string>

namespace kestrova {

// Lines on which the caller is a connection, not a modem: with no rate given the
// transfer estimate takes this one.
constexpr int32_t CONNECTION_RATE = 115200;

// The drop file of -f, or CALLINFO.BBS in the current directory when -w (or its setting)
// asks for it; then the line rate of a connection line that got none.
void caller_import(const StartResult& start);

// What a DOOR32.SYS, DOOR.SYS or DORINFO file gave, into g_session. The name is taken as
// a CALLINFO.BBS name is; the time is the smaller of the file's and the door's own; the
// file's ANSI choice gives way to an -a option; a limit not given is no limit.
void apply_caller_data(const CallerData& caller, bool ansi_chosen);

// The speed class of the session record for a line rate in bits per second.
uint8_t baud_code_for_rate(int32_t bits_per_second);

// stdio, fd<N> and telnet<N>: the caller is on a connection handed over by the host.
bool is_connection_word(const std::string& port_word);

}  // namespace kestrova
