/*
 * Builds the 36 lines of CALLINFO.BBS from the caller's data, the raw user record and the clock,
 * then replaces the file in one write. write_callinfo reads the clock once and hands that moment
 * to callinfo_text, which works out the minutes on line and formats the lines with small helpers.
 * Day numbers go through wildcat_moment to civil_from_days. The record must have passed through
 * cut_user_texts first, because user_text looks for a NUL and ignores the length byte.
 */
#include "converter/callinfo.h"

#include "converter/user_record.h"
#include "converter/wildcat_files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/le_bytes.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kestrova::converter {

namespace {

constexpr const char* CALLINFO_FILE = "callinfo.bbs";
constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int MINUTES_PER_DAY = 24 * 60;
constexpr int32_t NO_DAY = -1;
constexpr int CALENDAR_YEAR_BASE = 1900;

constexpr std::array<const char*, 8> PROTOCOL_NAMES{
    "All", "Ymodem", "Ymodem/G", "Xmodem", "Xmodem/CRC", "Xmodem-1K", "Xmodem-1K/G", "Ascii"};

struct SpeedCode {
    long rate;
    int8_t code;
};
constexpr std::array<SpeedCode, 6> SPEED_CODES{{{300, 1}, {1200, 2}, {2400, 0}, {9600, 3}, {19200, 4}, {38400, 5}}};

// The civil date of a count of days from 1 January 1970 (proleptic Gregorian), in 400-year
// eras so that any 32-bit day number has its date.
void civil_from_days(int64_t days, int64_t& year, int& month, int& day)
{
    // Years counted from March have the leap day last, where it shifts no other month. Day 0
    // becomes 719468, which is era 4, year 369 of it, day 306.
    days += 719468;   // from 1 March of year 0
    // Division rounds towards zero, so a negative count is first moved down by 146096; a count of
    // -1 then falls in era -1, and day_of_era stays within 0 to 146096.
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t day_of_era = days - era * 146097;
    // The three terms take out the leap days before the division by 365: day 1460, a 29 February,
    // gives 1459 / 365 = 3 and stays the last day of year 3.
    int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Each run of five months from March has 153 days. Day 306 gives 1532 / 153 = 10, so the month
    // is 1, the day 306 - 306 + 1 = 1, and the civil year is one higher.
    int64_t march_month = (5 * day_of_year + 2) / 153;
    day = int(day_of_year - (153 * march_month + 2) / 5 + 1);
    month = int(march_month < 10 ? march_month + 3 : march_month - 9);
    year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

std::string printed(const char* format, ...)
{
    char buf[128];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text needs, not what it stored, so the size is held
    // to the 127 characters in buf; a failure gives an empty text.
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return std::string(buf, n < 0 ? 0 : std::min<size_t>(size_t(n), sizeof buf - 1));
}

// A text keeps to its line: a line end or an end-of-file mark in a WildCat text would
// shift every line after it, so each becomes a blank.
std::string one_line(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == CTRL_Z)
            c = ' ';
    return text;
}

// A text of the record, from the byte after its length byte up to its NUL, held to its field.
std::string user_text(const UserFileRecord& record, size_t offset, size_t capacity)
{
    const char* text = reinterpret_cast<const char*>(record.data() + offset + 1);
    return one_line(std::string(text, strnlen(text, capacity)));
}

int64_t calendar_year(int64_t year) { return year - CALENDAR_YEAR_BASE; }

std::string date_line(const WildcatMoment& m)
{
    return printed("%02d/%02d/%02" PRId64, m.month, m.day, calendar_year(m.year));
}

std::string stamp_line(const WildcatMoment& m)
{
    return date_line(m) + printed(" %02d:%02d", m.hour, m.minute);
}

WildcatMoment record_moment(const UserFileRecord& record, size_t day_at, size_t seconds_at)
{
    return wildcat_moment(get_i32le(record.data() + day_at), get_i32le(record.data() + seconds_at));
}

std::string protocol_name(int8_t number)
{
    if (number >= 0 && size_t(number) < PROTOCOL_NAMES.size())
        return PROTOCOL_NAMES[size_t(number)];
    return std::to_string(number);   // a number without a name stands for itself
}

int16_t highest_of_147(const UserFileRecord& record)
{
    // Starting from 0 means that a record with only negative values gives 0.
    int16_t highest = 0;
    for (size_t i = 0; i < user_record::VALUES_147_COUNT; ++i)
        highest = std::max(highest, get_i16le(record.data() + user_record::VALUES_147 + 2 * i));
    return highest;
}

}  // namespace

int8_t speed_code_for_rate(long rate)
{
    // Only an exact rate matches; 14400, or the 0 of a sign-on line without a rate, gets code 0,
    // the same as 2400.
    for (const SpeedCode& s : SPEED_CODES)
        if (s.rate == rate)
            return s.code;
    return 0;
}

WildcatMoment wildcat_moment(int32_t day_number, int32_t seconds)
{
    int64_t total = int64_t(day_number - int64_t(WILDCAT_DAY_1970)) * SECONDS_PER_DAY + seconds;
    // Rounds down before 1970 as well: a total of -1 gives day -1 and 86399 seconds into it, which
    // is 23:59 on 31 December 1969.
    int64_t days = total >= 0 ? total / SECONDS_PER_DAY : -((-total + SECONDS_PER_DAY - 1) / SECONDS_PER_DAY);
    int64_t in_day = total - days * SECONDS_PER_DAY;
    WildcatMoment m{};
    civil_from_days(days, m.year, m.month, m.day);
    m.hour = int(in_day / 3600);
    m.minute = int(in_day / 60 % 60);
    return m;
}

int16_t minutes_since_logon(std::string_view logon_stamp, int clock_hour, int clock_minute)
{
    long logon_hour = leading_number(logon_stamp.substr(0, 2));
    // substr(3) throws on a text shorter than three characters, so a short stamp passes an empty
    // text instead.
    long logon_minute = leading_number(logon_stamp.size() > 3 ? logon_stamp.substr(3) : std::string_view());
    long minutes = (clock_minute - logon_minute) + 60 * (clock_hour - logon_hour);
    // With a log-on at 23:50 and the clock at 00:10 the sum is -40 - 1380 = -1420, and adding a
    // day gives 20. Whole days on line do not show in the result.
    if (minutes < 0)
        minutes += MINUTES_PER_DAY;
    return int16_t(minutes);
}

std::string callinfo_text(const LineInfo& line, CallerInfo& caller, const UserFileRecord& record, int8_t node_byte,
                          int64_t now)
{
    namespace u = user_record;
    std::tm clock = platform::clock().local_time(now);
    // Must come before the array below, whose ninth line prints it.
    caller.minutes_on = minutes_since_logon(caller.logon_stamp, clock.tm_hour, clock.tm_min);
    WildcatMoment clock_moment{clock.tm_year + int64_t(CALENDAR_YEAR_BASE), clock.tm_mon + 1, clock.tm_mday,
                               clock.tm_hour, clock.tm_min};
    const uint8_t* r = record.data();
    int32_t day_224 = get_i32le(r + u::DAY_224);

    // The position in the array is the line number in the file, so an entry moved or dropped
    // shifts what a door reads. One entry too few still compiles and leaves an empty last line.
    // The int8_t values print as numbers because to_string takes them as int; a port byte of 2
    // prints COM1.
    const std::array<std::string, CALLINFO_LINES> lines{
        user_text(record, u::NAME, u::NAME_MAX),
        std::to_string(line.speed_code),
        user_text(record, u::TEXT_42, u::TEXT_42_MAX),
        std::to_string(get_i16le(r + u::SECURITY)),
        std::to_string(get_i16le(r + u::MINUTES)),
        r[u::COLOR] != 0 ? "COLOR" : "MONO",
        user_text(record, u::TEXT_73, u::TEXT_73_MAX),
        std::to_string(caller.record_number),
        std::to_string(caller.minutes_on),
        printed("%02d:%02d", clock.tm_hour, clock.tm_min),
        one_line(caller.logon_stamp),
        user_text(record, u::TEXT_117, u::TEXT_117_MAX),
        std::to_string(get_i32le(r + u::FILES_TODAY)),
        std::to_string(caller.files_per_day),
        std::to_string(get_i32le(r + u::KBYTES_TODAY)),
        std::to_string(caller.kbytes_per_day),
        user_text(record, u::TEXT_88, u::TEXT_88_MAX),
        stamp_line(record_moment(record, u::DAY_208, u::SECONDS_212)),
        r[u::EXPERT] != 0 ? "EXPERT" : "NOVICE",
        protocol_name(int8_t(r[u::PROTOCOL])),
        date_line(record_moment(record, u::DAY_200, u::SECONDS_204)),
        std::to_string(get_i16le(r + u::COUNT_234)),
        std::to_string(int8_t(r[u::BYTE_199])),
        std::to_string(highest_of_147(record)),
        std::to_string(get_i16le(r + u::UPLOADS)),
        std::to_string(get_i16le(r + u::DOWNLOADS)),
        "8  { Databits }",
        line.is_local ? "LOCAL" : "REMOTE",
        "COM" + std::to_string(line.port_byte - 1),
        day_224 == NO_DAY ? "00/00/00" : date_line(wildcat_moment(day_224, 0)),
        one_line(line.rate_text),
        "FALSE",
        "Normal Connection",
        stamp_line(clock_moment),
        std::to_string(node_byte),
        "0",
    };
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

bool write_callinfo(const LineInfo& line, CallerInfo& caller, const UserFileRecord& record, int8_t node_byte)
{
    std::string text = callinfo_text(line, caller, record, node_byte, platform::clock().now());
    if (!platform::write_file_atomic(CALLINFO_FILE, std::vector<uint8_t>(text.begin(), text.end()))) {
        console_line("Cannot create CALLINFO.BBS");
        return false;
    }
    return true;
}

}  // namespace kestrova::converter
