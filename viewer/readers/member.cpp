#include "viewer/readers/member.h"

#include "platform/clock.h"
#include "records/letter_case.h"

namespace kestrova {

namespace {

std::string lettered(std::string text, NameCase face)
{
    return face == NameCase::capitalised ? name_capitalize(std::move(text)) : to_lower_ascii(std::move(text));
}

}  // namespace

void seconds_to_dos(int64_t seconds, uint16_t& date, uint16_t& time)
{
    std::tm tm = platform::clock().local_time(seconds);
    int year = tm.tm_year + 1900 - 1980;
    if (year < 0) {
        date = (1 << 5) | 1;
        time = 0;
    } else if (year > 127) {
        date = uint16_t((127 << 9) | (12 << 5) | 31);
        time = uint16_t((23 << 11) | (59 << 5) | 29);
    } else {
        date = uint16_t((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
        time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    }
}

void set_member_names(Member& member, std::span<const uint8_t> field, NameCase shown, NameCase listed)
{
    size_t n = 0;
    while (n < field.size() && n < MEMBER_NAME_MAX && field[n] != 0)
        ++n;
    member.stored_name.assign(reinterpret_cast<const char*>(field.data()), n);
    std::string safe = member.stored_name;
    for (char& c : safe)
        if (uint8_t(c) < 32 || uint8_t(c) == 127)
            c = '?';
    member.shown_name = lettered(safe, shown);
    member.listed_name = lettered(std::move(safe), listed);
}

}  // namespace kestrova
