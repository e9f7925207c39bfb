/*
 * Holds the table of archive members and prints a listing line by line from a ListingState. A
 * reading begins with listing_start, calls list_member after setting the state's fields for each
 * member, and finishes with listing_end. Printing does not fill the table: entries come from
 * catalogue_new_entry, and both the table and member_count are globals that last from one archive
 * to the next until released or overwritten.
 */
#include "viewer/readers/catalogue.h"

#include "kit/input.h"
#include "kit/terminal.h"

#include <cstdio>
#include <cstring>

namespace kestrova {

ArchiveEntry catalogue[CATALOGUE_SIZE];
uint8_t member_count = 0;

namespace {

constexpr uint8_t HEADING_COLOR = 2;
constexpr uint8_t RULE_COLOR = 15;
constexpr uint8_t LINE_COLOR = 3;
constexpr uint8_t ERROR_COLOR = 4;

constexpr uint8_t DOUBLE_LINE = 205;   // code page 437
constexpr uint8_t SINGLE_LINE = 196;

// A rule drawn as runs of one line character with the given gaps of spaces between them.
struct RuleRun {
    int chars;
    int gap_after;
};
constexpr RuleRun DOUBLE_RULE[] = {{3, 2}, {12, 2}, {8, 2}, {8, 2}, {8, 2}, {3, 2}, {8, 2}, {5, 2}, {4, 0}};
// The gap of 12 spans the stowage column, 2 + 8 + 2, which the total line leaves without a rule.
constexpr RuleRun SINGLE_RULE[] = {{3, 2}, {12, 12}, {8, 2}, {8, 2}, {3, 0}};

template <size_t N>
void write_rule(const RuleRun (&runs)[N], uint8_t line_char)
{
    // The longer rule has 59 line characters and 16 spaces, 77 bytes with newline and NUL. Nothing
    // checks the bound, so wider rules must still fit.
    char text[96];
    size_t n = 0;
    for (const RuleRun& run : runs) {
        std::memset(text + n, line_char, size_t(run.chars));
        n += size_t(run.chars);
        std::memset(text + n, ' ', size_t(run.gap_after));
        n += size_t(run.gap_after);
    }
    text[n++] = '\n';
    text[n] = '\0';
    term_puts(text, RULE_COLOR);
}

// 100 less packed x 100 / size, in 32-bit arithmetic that wraps, held in 8 bits: a
// member that grew shows a negative figure.
int8_t packed_percent(int32_t size, int32_t packed)
{
    // An empty member shows 0 and avoids a division by zero.
    if (size == 0)
        return 0;
    int32_t product = int32_t(uint32_t(packed) * 100u);
    int32_t quotient = int32_t(int64_t(product) / int64_t(size));   // no trap at INT32_MIN / -1
    // Packed 50 of size 200 gives 100 - 25 = 75; packed 130 of size 100 gives -30.
    return int8_t(uint8_t(100u - uint32_t(quotient)));
}

// Signed overflow is undefined in C++, so the sum is formed unsigned and wraps.
int32_t wrapping_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

int print_heading(ListingState& state)
{
    char text[128];
    std::snprintf(text, sizeof text,
                  "  #  FileName      Stowage   Un%s Sz  %s Size  Pct  Date      Time   CRC \n",
                  state.type_label, state.type_label);
    term_puts(text, HEADING_COLOR);
    write_rule(DOUBLE_RULE, DOUBLE_LINE);
    state.heading_done = true;
    // This 0 is no request to stop; listing_start ignores it.
    return 0;
}

int print_total(ListingState& state)
{
    int8_t percent = 0;
    // With no members, or only empty ones, the rule is left out and the percentage stays 0.
    if (state.total_size != 0) {
        percent = packed_percent(state.total_size, state.total_packed);
        write_rule(SINGLE_RULE, SINGLE_LINE);
    }
    char text[128];
    std::snprintf(text, sizeof text, "%3d  File(s)       %s Total %8ld  %8ld  %2d%c\n", state.count,
                  state.type_label, long(state.total_size), long(state.total_packed), int(percent), '%');
    term_puts(text, LINE_COLOR);
    return state.count;
}

int print_member(ListingState& state)
{
    ++state.count;
    unsigned date = state.date;
    unsigned time = state.time;
    char date_text[16];
    // MS-DOS date: day in the low 5 bits, month in the next 4, years since 1980 above. 5743 prints
    // as 03/15/91.
    std::snprintf(date_text, sizeof date_text, "%02u/%02u/%02u", (date >> 5) & 0x0F, date & 0x1F, 80 + (date >> 9));
    char time_text[16];
    // MS-DOS time counts seconds in steps of two: 25541 prints as 12:30:10.
    std::snprintf(time_text, sizeof time_text, "%02u:%02u:%02u", time >> 11, (time >> 5) & 0x3F, 2 * (time & 0x1F));

    state.total_size = wrapping_add(state.total_size, state.size);
    state.total_packed = wrapping_add(state.total_packed, state.packed_size);
    int8_t percent = packed_percent(state.size, state.packed_size);

    // The name's width of 12 pads but does not cut, so the buffer allows for a full-length name
    // beside the other columns.
    char text[MEMBER_NAME_FIELD + 96];
    std::snprintf(text, sizeof text, "%3d  %-12s  %-8s  %8ld  %8ld  %2d%c  %s  %s  ", state.count, state.name,
                  state.stowage, long(state.size), long(state.packed_size), int(percent), '%', date_text,
                  time_text);
    term_puts(text, LINE_COLOR);

    char crc_text[16];
    // A CRC with an empty upper half prints as four digits: 0xABCD as ABCD, but 0x1ABCD as
    // 0001ABCD.
    if ((state.crc >> 16) != 0)
        std::snprintf(crc_text, sizeof crc_text, "%04X%04X\n", unsigned(state.crc >> 16), unsigned(state.crc & 0xFFFF));
    else
        std::snprintf(crc_text, sizeof crc_text, "%04X\n", unsigned(state.crc & 0xFFFF));
    term_puts(crc_text, LINE_COLOR);

    int code = page_check(state.lines);
    ++state.lines;
    // The member is already printed and added to the totals when the stop is reported.
    if (is_stop_code(code)) {
        term_newline();
        return 0;
    }
    return state.count;
}

}  // namespace

ArchiveEntry* catalogue_new_entry(int slot)
{
    if (slot < 0 || slot >= CATALOGUE_SIZE)
        return nullptr;
    // The pointer leads into the global table: the caller must not free it, and reusing the slot
    // clears what it points to.
    ArchiveEntry* entry = &catalogue[slot];
    *entry = ArchiveEntry{};
    return entry;
}

void catalogue_release()
{
    for (ArchiveEntry& entry : catalogue)
        entry = ArchiveEntry{};
    member_count = 0;
}

void report_no_entry() { term_puts("Memory allocation error\n", ERROR_COLOR); }

void take_member_name(char* field, const uint8_t* bytes, size_t n)
{
    size_t i = 0;
    for (; i < n && i < MEMBER_NAME_MAX && bytes[i] != 0; ++i) {
        uint8_t c = bytes[i];
        field[i] = (c < 32 || c == 127) ? '?' : char(c);
    }
    // i is at most MEMBER_NAME_MAX, so the NUL lands at worst in the field's last byte.
    field[i] = '\0';
}

int list_member(ListingState& state)
{
    // This test must come first: a freshly reset state has an empty stowage too and would
    // otherwise print the total line.
    if (!state.heading_done)
        return print_heading(state);
    if (state.stowage[0] == '\0')
        return print_total(state);
    return print_member(state);
}

void listing_start(ListingState& state, const char* type_label)
{
    state = ListingState{};
    state.type_label = type_label;
    list_member(state);
}

int listing_end(ListingState& state)
{
    // Selects the total line, provided the heading was printed before.
    state.stowage = "";
    return list_member(state);
}

}  // namespace kestrova
