// What the converter learns about the caller on its way to CALLINFO.BBS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrova::converter {

constexpr size_t RATE_TEXT_MAX = 7;
constexpr size_t CALLER_NAME_MAX = 36;
constexpr size_t LOGON_STAMP_MAX = 15;

// The connection: the rate from the sign-on line, the port from CONFIGWC.BBS.
struct LineInfo {
    std::string rate_text;     // "2400", " 300", "38400"; empty when the log gave none
    int8_t speed_code = 0;
    uint8_t is_local = 0;
    int8_t port_byte = 1;
};

// The caller as found in the log, the user file and the security table.
struct CallerInfo {
    std::string name;          // as the sign-on line spells it, at most 36 characters
    std::string logon_stamp;   // HH:MM MM/DD/YY
    int16_t record_number = 0;
    int16_t minutes_on = 0;
    int16_t files_per_day = 0;
    int16_t kbytes_per_day = 0;
};

// One record of USERFILE.DAT, as read; the fields are named in user_record.h.
constexpr size_t USER_RECORD_SIZE = 258;
using UserFileRecord = std::array<uint8_t, USER_RECORD_SIZE>;

// Speed code of CALLINFO.BBS line 2 for a connect rate.
int8_t speed_code_for_rate(long rate);

}  // namespace kestrova::converter
