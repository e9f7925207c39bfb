/*
 * Turns the raw names and timestamps of archive headers into the values a Member holds.
 * set_member_names keeps the stored bytes, has utf8_as_cp437 convert them when the caller declares
 * UTF-8, masks control bytes and letters the result twice. A failed conversion is no error: the
 * stored bytes are shown instead. seconds_to_dos works on its own.
 */
#include "viewer/readers/member.h"

#include "platform/clock.h"
#include "platform/cp437.h"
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
    // The year field has 7 bits, so only 0 to 127 (1980 to 2107) can be packed.
    int year = tm.tm_year + 1900 - 1980;
    if (year < 0) {
        date = (1 << 5) | 1;
        time = 0;
    } else if (year > 127) {
        date = uint16_t((127 << 9) | (12 << 5) | 31);
        time = uint16_t((23 << 11) | (59 << 5) | 29);
    } else {
        date = uint16_t((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
        // Seconds are stored halved to fit 5 bits: 13:45:30 packs as 13, 45, 15, and odd seconds
        // round down.
        time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    }
}

std::optional<std::string> utf8_as_cp437(std::string_view name)
{
    std::string out;
    bool above_ascii = false;
    for (size_t at = 0; at < name.size();) {
        uint8_t b = uint8_t(name[at]);
        if (b < 0x80) {
            out += char(b);
            ++at;
            continue;
        }
        above_ascii = true;
        // The length and the smallest value of a sequence by its first byte.
        size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (len == 0)
            return std::nullopt;
        // Keeps the first byte's payload bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        uint32_t cp = b & (0x7F >> len);
        size_t got = 1;
        for (; got < len && at + got < name.size(); ++got) {
            uint8_t c = uint8_t(name[at + got]);
            if ((c & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (got < len) {   // the end of the name, as a cut at MEMBER_NAME_MAX leaves it
            out += '?';
            break;
        }
        constexpr uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates and values past
        // Unicode's end.
        if (cp < SMALLEST[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        std::optional<uint8_t> letter = platform::cp437_byte(cp);
        // A byte below 0x80 is refused, so no multibyte character can pass for ASCII or a control
        // code.
        out += letter && *letter >= 0x80 ? char(*letter) : '?';
        at += len;
    }
    if (!above_ascii)
        return std::nullopt;
    return out;
}

void set_member_names(Member& member, std::span<const uint8_t> field, NameCase shown, NameCase listed,
                      NameBytes bytes)
{
    size_t n = 0;
    while (n < field.size() && n < MEMBER_NAME_MAX && field[n] != 0)
        ++n;
    member.stored_name.assign(reinterpret_cast<const char*>(field.data()), n);
    std::optional<std::string> letters;
    if (bytes == NameBytes::utf8)
        letters = utf8_as_cp437(member.stored_name);
    member.utf8_name = letters.has_value();
    std::string safe = letters ? std::move(*letters) : member.stored_name;
    for (char& c : safe)
        if (uint8_t(c) < 32 || uint8_t(c) == 127)
            c = '?';
    // This call copies safe; the next one moves it away, so their order matters.
    member.shown_name = lettered(safe, shown);
    member.listed_name = lettered(std::move(safe), listed);
}

}  // namespace kestrova
