#include "front_end/drop_file.h"

#include "platform/paths.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <tuple>
#include <vector>

namespace kestrova {

namespace {

// The lines read, numbered from 1 as the formats count them:
//
//   DOOR32.SYS   1 line kind  2 handle  3 rate  5 user record  6 real name  7 alias
//                9 minutes left  10 emulation (0 ASCII, 1 and up ANSI or better)
//   DOOR.SYS     2 rate  10 name  18 seconds left  19 minutes left  20 GR / NG / 7E
//                26 user record  30 K today  31 K a day  36 alias  46 files a day
//                47 files today
//   DORINFO.DEF  5 "<rate> BAUD,N,8,1"  7 first name  8 last name  10 graphics
//                (0 none, 1 and up ANSI)  12 minutes left
namespace door32 {
constexpr int LINE_KIND = 1, HANDLE = 2, RATE = 3, USER_RECORD = 5, REAL_NAME = 6, ALIAS = 7,
              MINUTES = 9, EMULATION = 10;
}
namespace door_sys {
constexpr int RATE = 2, NAME = 10, SECONDS = 18, MINUTES = 19, GRAPHICS = 20, USER_RECORD = 26,
              KBYTES_TODAY = 30, KBYTES_PER_DAY = 31, ALIAS = 36, FILES_PER_DAY = 46, FILES_TODAY = 47;
}
namespace dorinfo {
constexpr int RATE = 5, FIRST_NAME = 7, LAST_NAME = 8, GRAPHICS = 10, MINUTES = 12;
}

constexpr int LINES_KEPT = 52;             // DOOR.SYS, the longest kind
constexpr uint8_t END_OF_FILE_BYTE = 0x1A;  // Ctrl-Z

constexpr int MINUTES_A_DAY = 1440;
constexpr int64_t SECONDS_A_DAY = 86400;
// Hosts write these and more for "no limit".
constexpr int64_t NO_LIMIT_FILES = 9999;
constexpr int64_t NO_LIMIT_KBYTES = 99999;
constexpr int64_t LOWEST_RATE = 300;
constexpr int64_t HIGHEST_RATE = 1'000'000'000;
constexpr int64_t HIGHEST_USER_RECORD = 32767;
constexpr int64_t HIGHEST_COUNT = INT32_MAX;
constexpr int64_t SATURATED = int64_t(1) << 40;   // a longer run of digits counts as this

// Blank-separated words that hosts write where a single-word name has no last name.
constexpr const char* NO_LAST_NAME[] = {"NLN", "UNKNOWN"};

class Lines {
public:
    explicit Lines(std::span<const uint8_t> bytes)
    {
        const uint8_t* p = bytes.data();
        const uint8_t* end = p + bytes.size();
        const void* z = bytes.empty() ? nullptr : std::memchr(p, END_OF_FILE_BYTE, bytes.size());
        if (z != nullptr)
            end = static_cast<const uint8_t*>(z);
        while (p < end && int(lines_.size()) < LINES_KEPT) {
            const uint8_t* stop = p;
            while (stop < end && *stop != '\r' && *stop != '\n')
                ++stop;
            lines_.emplace_back(reinterpret_cast<const char*>(p), size_t(stop - p));
            if (stop < end && *stop == '\r' && stop + 1 < end && stop[1] == '\n')
                ++stop;
            p = stop + 1;
        }
    }
    // Line n, blanks at either end taken off; empty when the file is shorter.
    std::string_view operator[](int n) const
    {
        if (n < 1 || n > int(lines_.size()))
            return {};
        std::string_view s = lines_[size_t(n - 1)];
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    }

private:
    std::vector<std::string_view> lines_;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits at the start of s and where they end; a run longer than any field is SATURATED.
int64_t leading_digits(std::string_view s, size_t& end)
{
    int64_t value = 0;
    end = 0;
    while (end < s.size() && is_digit(s[end])) {
        value = std::min(value * 10 + (s[end] - '0'), SATURATED);
        ++end;
    }
    return value;
}

// A count: digits only, nothing else on the line. A sign, a word or a blank line is none.
std::optional<int64_t> count(std::string_view s)
{
    size_t end;
    int64_t value = leading_digits(s, end);
    if (end == 0 || end != s.size())
        return std::nullopt;
    return value;
}

std::optional<int64_t> count_within(std::string_view s, int64_t lowest, int64_t highest)
{
    std::optional<int64_t> n = count(s);
    if (!n || *n < lowest || *n > highest)
        return std::nullopt;
    return n;
}

// A number that may be negative, as DOOR32.SYS writes -1 for "no handle".
std::optional<int> signed_small(std::string_view s)
{
    bool negative = !s.empty() && s[0] == '-';
    std::optional<int64_t> n = count(negative ? s.substr(1) : s);
    if (!n || *n > 65535)
        return std::nullopt;
    return int(negative ? -*n : *n);
}

// The rate at the start of a line: "38400", or "38400 BAUD,N,8,1" as DORINFO writes it.
std::optional<int32_t> line_rate(std::string_view s)
{
    size_t end;
    int64_t value = leading_digits(s, end);
    if (end == 0 || (end < s.size() && s[end] != ' ' && s[end] != ','))
        return std::nullopt;
    if (value < LOWEST_RATE || value > HIGHEST_RATE)
        return std::nullopt;   // 0 is the local console; below 300 no line ever ran
    return int32_t(value);
}

std::optional<int> minutes_left(std::string_view s)
{
    std::optional<int64_t> n = count_within(s, 1, MINUTES_A_DAY);
    return n ? std::optional<int>(int(*n)) : std::nullopt;
}

// A daily limit; 0, a blank line and the hosts' placeholders mean no limit.
std::optional<int32_t> daily_limit(std::string_view s, int64_t no_limit)
{
    std::optional<int64_t> n = count_within(s, 1, no_limit - 1);
    return n ? std::optional<int32_t>(int32_t(*n)) : std::nullopt;
}

std::optional<int32_t> today(std::string_view s)
{
    std::optional<int64_t> n = count_within(s, 0, HIGHEST_COUNT);
    return n ? std::optional<int32_t>(int32_t(*n)) : std::nullopt;
}

std::optional<int> user_record(std::string_view s)
{
    std::optional<int64_t> n = count_within(s, 1, HIGHEST_USER_RECORD);
    return n ? std::optional<int>(int(*n)) : std::nullopt;
}

// A level of 1 or more is ANSI (the higher ones are ANSI with more), 0 is plain text.
std::optional<bool> ansi_from_level(std::string_view s)
{
    std::optional<int64_t> n = count(s);
    return n ? std::optional<bool>(*n >= 1) : std::nullopt;
}

// A name without control bytes, which would reach the caller's screen and the log.
std::optional<std::string> name(std::string_view s)
{
    std::string out;
    for (char c : s)
        if (uint8_t(c) >= 0x20 && uint8_t(c) != 0x7F)
            out += c;
    size_t first = out.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::nullopt;
    size_t last = out.find_last_not_of(" \t");
    return out.substr(first, last - first + 1);
}

std::optional<std::string> either_name(std::string_view real, std::string_view alias)
{
    std::optional<std::string> n = name(real);
    return n ? n : name(alias);
}

CallerData read_door32(const Lines& l)
{
    CallerData c;
    c.door32_line_kind = signed_small(l[door32::LINE_KIND]);
    c.door32_handle = signed_small(l[door32::HANDLE]);
    c.line_rate = line_rate(l[door32::RATE]);
    c.user_record = user_record(l[door32::USER_RECORD]);
    c.name = either_name(l[door32::REAL_NAME], l[door32::ALIAS]);
    c.minutes_left = minutes_left(l[door32::MINUTES]);
    c.ansi = ansi_from_level(l[door32::EMULATION]);
    return c;
}

std::optional<bool> ansi_from_graphics_word(std::string_view s)
{
    if (s.size() == 2 && ::strncasecmp(s.data(), "GR", 2) == 0)
        return true;
    if (s.size() == 3 && ::strncasecmp(s.data(), "RIP", 3) == 0)
        return true;   // a RIP terminal speaks ANSI too
    if (s.size() == 2 && (::strncasecmp(s.data(), "NG", 2) == 0 || ::strncasecmp(s.data(), "7E", 2) == 0))
        return false;
    return std::nullopt;
}

CallerData read_door_sys(const Lines& l)
{
    CallerData c;
    c.line_rate = line_rate(l[door_sys::RATE]);
    c.name = either_name(l[door_sys::NAME], l[door_sys::ALIAS]);
    // The seconds are the finer figure; the minutes stand in when the seconds are not given.
    if (std::optional<int64_t> s = count_within(l[door_sys::SECONDS], 1, SECONDS_A_DAY))
        c.minutes_left = int(*s / 60);
    else
        c.minutes_left = minutes_left(l[door_sys::MINUTES]);
    c.ansi = ansi_from_graphics_word(l[door_sys::GRAPHICS]);
    c.user_record = user_record(l[door_sys::USER_RECORD]);
    c.kbytes_today = today(l[door_sys::KBYTES_TODAY]);
    c.kbytes_per_day = daily_limit(l[door_sys::KBYTES_PER_DAY], NO_LIMIT_KBYTES);
    c.files_per_day = daily_limit(l[door_sys::FILES_PER_DAY], NO_LIMIT_FILES);
    c.files_today = today(l[door_sys::FILES_TODAY]);
    return c;
}

bool is_no_last_name(std::string_view s)
{
    for (const char* placeholder : NO_LAST_NAME)
        if (s.size() == std::strlen(placeholder) && ::strncasecmp(s.data(), placeholder, s.size()) == 0)
            return true;
    return false;
}

CallerData read_dorinfo(const Lines& l)
{
    CallerData c;
    c.line_rate = line_rate(l[dorinfo::RATE]);
    std::optional<std::string> first = name(l[dorinfo::FIRST_NAME]);
    std::optional<std::string> last = name(l[dorinfo::LAST_NAME]);
    if (last && is_no_last_name(*last))
        last.reset();
    if (first && last)
        c.name = *first + " " + *last;
    else
        c.name = first ? first : last;
    c.ansi = ansi_from_level(l[dorinfo::GRAPHICS]);
    c.minutes_left = minutes_left(l[dorinfo::MINUTES]);
    return c;
}

bool equal_blind(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// In a drop file's name pattern, this stands for one letter or digit (a node number).
constexpr char ANY_LETTER_OR_DIGIT = '?';

// One row per drop-file kind, in the order a directory's files are taken: the name (a
// pattern, matched without regard to letter case), the one name of the pattern taken before
// its others, and the reader of the file's lines (none for CALLINFO.BBS, whose reader is
// its own).
struct DropFileRow {
    DropFileKind kind;
    std::string_view pattern;
    std::string_view first_name;
    CallerData (*read)(const Lines& lines);
};

const DropFileRow DROP_FILES[] = {
    {DropFileKind::door32, "DOOR32.SYS", "", read_door32},
    {DropFileKind::door_sys, "DOOR.SYS", "", read_door_sys},
    {DropFileKind::dorinfo, "DORINFO?.DEF", "DORINFO1.DEF", read_dorinfo},
    {DropFileKind::callinfo, "CALLINFO.BBS", "", nullptr},
};

bool matches_pattern(std::string_view name, std::string_view pattern)
{
    if (name.size() != pattern.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (pattern[i] == ANY_LETTER_OR_DIGIT ? !is_alnum(name[i]) : !equal_blind(name.substr(i, 1), pattern.substr(i, 1)))
            return false;
    }
    return true;
}

const DropFileRow* row_for_name(std::string_view file_name)
{
    for (const DropFileRow& row : DROP_FILES)
        if (matches_pattern(file_name, row.pattern))
            return &row;
    return nullptr;
}

std::string upper_ascii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return s;
}

}  // namespace

std::string drop_file_names()
{
    std::string text;
    for (const DropFileRow& row : DROP_FILES) {
        if (!text.empty())
            text += ", ";
        for (char c : row.pattern)
            text += c == ANY_LETTER_OR_DIGIT ? std::string("<n>") : std::string(1, c);
    }
    return text;
}

std::optional<DropFileKind> drop_file_kind(std::string_view file_name)
{
    const DropFileRow* row = row_for_name(file_name);
    return row != nullptr ? std::optional<DropFileKind>(row->kind) : std::nullopt;
}

std::optional<std::string> find_drop_file(std::string_view dir_in)
{
    std::string dir = platform::resolve_path(dir_in);
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    // The rows' order first, then a row's first name; between two names of one rank
    // (door32.sys beside DOOR32.SYS, DORINFO2 beside DORINFOA) the lower name, compared
    // without case, so the choice never depends on the order the directory lists them in.
    using Key = std::tuple<const DropFileRow*, bool, std::string, std::string>;
    std::optional<Key> best;
    for (const std::string& entry : platform::directory_entries(dir)) {
        const DropFileRow* row = row_for_name(entry);
        if (row == nullptr || platform::file_kind(dir + entry) != platform::FileKind::regular)
            continue;
        Key key{row, !equal_blind(entry, row->first_name), upper_ascii(entry), entry};
        if (!best || key < *best)
            best = key;
    }
    if (!best)
        return std::nullopt;
    return dir + std::get<3>(*best);
}

CallerData read_drop_file(DropFileKind kind, std::span<const uint8_t> bytes)
{
    for (const DropFileRow& row : DROP_FILES)
        if (row.kind == kind && row.read != nullptr)
            return row.read(Lines(bytes));
    return CallerData{};
}

}  // namespace kestrova
