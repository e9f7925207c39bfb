// CALLINFO.BBS, the door information file: 36 lines, each ending in CR LF.
#pragma once

#include "converter/caller.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::converter {

constexpr int CALLINFO_LINES = 36;

// A moment of WildCat's calendar: day number D counts days from 1 January 1600 (day 0),
// seconds S count from the start of that day, and may run past it either way.
struct WildcatMoment {
    int64_t year;
    int month;    // 1 to 12
    int day;      // 1 to 31
    int hour;
    int minute;
};
constexpr int32_t WILDCAT_DAY_1970 = 135140;   // 1 January 1970
WildcatMoment wildcat_moment(int32_t day_number, int32_t seconds);

// Minutes from the log-on time (HH:MM at the start of the stamp) to the clock's time; a
// log-on later than the clock was yesterday.
int16_t minutes_since_logon(std::string_view logon_stamp, int clock_hour, int clock_minute);

// The whole file for the clock's moment now (seconds since 1970, shown in local time).
// Fills caller.minutes_on.
std::string callinfo_text(const LineInfo& line, CallerInfo& caller, const UserFileRecord& record, int8_t node_byte,
                          int64_t now);

// Replace CALLINFO.BBS in the current directory in one step, so that a door started at the
// same moment reads the old file or the new one, never half of one. False after
// "Cannot create CALLINFO.BBS".
bool write_callinfo(const LineInfo& line, CallerInfo& caller, const UserFileRecord& record, int8_t node_byte);

}  // namespace kestrova::converter
