#include "front_end/caller_import.h"

#include "front_end/callinfo.h"
#include "kit/devices.h"
#include "records/letter_case.h"
#include "records/session_record.h"

#include <algorithm>
#include <string>

namespace kestrova {

namespace {

constexpr size_t NAME_CHARS = 39;   // as much of a name as CALLINFO.BBS line 1 holds
constexpr int16_t WIDEST_LIMIT = INT16_MAX;

// The speed classes of the session record, fastest first; the transfer estimate has a
// rate for each. A line rate takes the class at or below it.
struct RateClass {
    int32_t bits_per_second;
    uint8_t baud_code;
};
constexpr RateClass RATE_CLASSES[] = {
    {921600, 16}, {460800, 15}, {230400, 14}, {115200, 13}, {57600, 12}, {38400, 11},
    {19200, 10}, {9600, 8}, {2400, 6}, {1200, 4}, {0, 2},
};

bool digits_follow(const std::string& word, size_t from)
{
    return word.size() > from && word.find_first_not_of("0123456789", from) == std::string::npos;
}

int16_t record_limit(const std::optional<int32_t>& limit)
{
    return limit ? int16_t(std::min<int32_t>(*limit, WIDEST_LIMIT)) : WIDEST_LIMIT;
}

}  // namespace

uint8_t baud_code_for_rate(int32_t bits_per_second)
{
    for (const RateClass& r : RATE_CLASSES)
        if (bits_per_second >= r.bits_per_second)
            return r.baud_code;
    return RATE_CLASSES[std::size(RATE_CLASSES) - 1].baud_code;
}

bool is_connection_word(const std::string& w)
{
    return w == "stdio" || (w.rfind("fd", 0) == 0 && digits_follow(w, 2))
           || (w.rfind("telnet", 0) == 0 && digits_follow(w, 6));
}

void apply_caller_data(const CallerData& caller, bool ansi_chosen)
{
    if (caller.name) {
        std::string name = name_capitalize(caller.name->substr(0, NAME_CHARS));
        set_text_field(g_session.user_name, USER_NAME_FIELD, name.c_str());
    }
    if (caller.minutes_left && *caller.minutes_left < g_session.time_limit)
        g_session.time_limit = int16_t(*caller.minutes_left);
    if (caller.ansi && !ansi_chosen)
        g_session.ansi_mode = *caller.ansi ? 1 : 2;   // the start-up numbering: 2 is plain text
    if (caller.user_record)
        g_session.user_record = int16_t(*caller.user_record);
    if (caller.line_rate)
        g_session.baud_code = baud_code_for_rate(*caller.line_rate);

    // With no limit at all the viewer is told there are none to check; with one, the other
    // gets the widest value the record holds.
    g_session.read_callinfo = caller.files_per_day || caller.kbytes_per_day ? 1 : 0;
    g_session.max_downloads = record_limit(caller.files_per_day);
    g_session.max_kbytes = record_limit(caller.kbytes_per_day);
    g_session.daily_downloads = caller.files_today.value_or(0);
    g_session.daily_kbytes = caller.kbytes_today.value_or(0);
    g_session.session_downloads = 0;
    g_session.session_kbytes = 0;
}

void caller_import(const StartResult& start)
{
    if (start.drop && start.drop->kind == DropFileKind::callinfo) {
        callinfo_read(start.drop->path);
        g_session.read_callinfo = 1;   // the viewer applies its limits as with -w
    } else if (start.drop) {
        console_print(("Reading " + start.drop->path + "\n").c_str());
        apply_caller_data(start.drop->caller, start.ansi_chosen);
    } else if (g_session.read_callinfo == 1) {
        callinfo_read();
    }
    if (g_session.baud_code == 0 && is_connection_word(start.port_word))
        g_session.baud_code = baud_code_for_rate(CONNECTION_RATE);
}

}  // namespace kestrova
