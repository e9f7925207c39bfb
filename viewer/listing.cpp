#include "viewer/listing.h"

#include "kit/activity_log.h"
#include "kit/caller_terminal.h"
#include "kit/colours.h"
#include "kit/devices.h"
#include "kit/door_exit.h"
#include "kit/input.h"
#include "kit/terminal.h"
#include "records/letter_case.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace kestrova {

namespace {


constexpr uint8_t DOUBLE_LINE = 205;   // code page 437
constexpr uint8_t SINGLE_LINE = 196;

// A rule drawn as runs of one line character with the given gaps of spaces between them.
struct RuleRun {
    int chars;
    int gap_after;
};
constexpr RuleRun DOUBLE_RULE[] = {{3, 2}, {12, 2}, {8, 2}, {8, 2}, {8, 2}, {3, 2}, {8, 2}, {5, 2}, {4, 0}};
// The gap of 12 spans the method column of DOUBLE_RULE with its two gaps (2 + 8 + 2), so the rules
// above the totals start at column 29, where the member lines have their sizes.
constexpr RuleRun SINGLE_RULE[] = {{3, 2}, {12, 12}, {8, 2}, {8, 2}, {3, 0}};
constexpr int SHORT_RULE[] = {4, 14, 10, 6};

// The name's column in the member lines; a longer name runs on where the line has room.
constexpr int NAME_COLUMN = 12;
// The narrowest terminal whose lines hold the time's seconds: with them and an eight-digit
// CRC a member line is 82 characters, and a line holds one column fewer than the terminal.
constexpr int COLUMNS_FOR_SECONDS = 83;

template <size_t N>
void write_rule(const RuleRun (&runs)[N], uint8_t line_char)
{
    std::string text;
    for (const RuleRun& run : runs) {
        text.append(size_t(run.chars), char(line_char));
        text.append(size_t(run.gap_after), ' ');
    }
    term_puts((text + "\n").c_str(), colour::WHITE);
}

// The member line's fields as printf would give them, without printf: it formats every field
// of every line, and is most of a listing's work.

// "%*lld": right-aligned in width, longer numbers whole.
void append_right(std::string& out, int64_t value, size_t width)
{
    char digits[24];
    size_t n = 0;
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[n++] = '-';
    if (n < width)
        out.append(width - n, ' ');
    while (n > 0)
        out += digits[--n];
}

// "%-*s": left-aligned in width, longer texts whole.
void append_left(std::string& out, const std::string& text, size_t width)
{
    out += text;
    if (text.size() < width)
        out.append(width - text.size(), ' ');
}

// "%02u" of a value below 100.
void append_two_digits(std::string& out, unsigned value)
{
    out += char('0' + value / 10 % 10);
    out += char('0' + value % 10);
}

// "%04X" of a value below 0x10000.
void append_hex4(std::string& out, unsigned value)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += HEX[(value >> shift) & 0xF];
}

// "%02u/%02u/%02u" of an MS-DOS packed date: month, day, the year's last two digits.
void append_date(std::string& out, uint16_t date)
{
    append_two_digits(out, (date >> 5) & 0x0Fu);
    out += '/';
    append_two_digits(out, date & 0x1Fu);
    out += '/';
    append_two_digits(out, (80u + (date >> 9)) % 100u);
}

bool fits_32_bits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// 100 less packed x 100 / size, the quotient truncated, held in 8 bits: a member that grew
// shows a negative figure, one that grew past 2.28 times wraps round. The product is worked
// wide enough for any size (in 32 bits a member of more than 21 MB came out wrong).
int8_t packed_percent(int64_t size, int64_t packed)
{
    if (size == 0)
        return 0;
    __int128 quotient = __int128(packed) * 100 / size;
    return int8_t(uint8_t(static_cast<unsigned __int128>(100 - quotient)));
}

// Totals of members whose sizes 32 bits hold wrap as 32-bit sums, as they always did.
int64_t add_to_total(int64_t total, int64_t value)
{
    // The running total is tested too: 2,000,000,000 twice gives -294,967,296, but once a large
    // member has taken the total past 32 bits, later small ones are added in 64.
    if (fits_32_bits(total) && fits_32_bits(value))
        return int32_t(uint32_t(total) + uint32_t(value));
    return total + value;
}

// Heading, member lines with the pager, and the end of a reading.
class Listing : public MemberSink {
public:
    Listing(const ArchiveKind& kind, std::vector<Member>& members)
        : kind_(kind),
          members_(members),
          line_room_(caller_line_room()),
          seconds_(caller_terminal_size().columns >= COLUMNS_FOR_SECONDS)
    {
    }

    void heading()
    {
        term_puts(format_text("  #  FileName      Stowage   Un%s Sz  %s Size  Pct  Date      Time   CRC \n",
                              kind_.type_label, kind_.type_label)
                      .c_str(),
                  colour::GREEN);
        if (kind_.heading_note != nullptr)
            term_puts(kind_.heading_note, colour::GREEN);
        write_rule(DOUBLE_RULE, DOUBLE_LINE);
    }

    bool take(Member m) override
    {
        if (members_.size() == size_t(CATALOGUE_SIZE)) {
            full_ = true;
            return false;
        }
        // The catalogue keeps the member before it is shown, so that no line is shown of a
        // member the catalogue has no room for.
        try {
            members_.push_back(std::move(m));
        } catch (const std::bad_alloc&) {
            out_of_memory_ = true;
            return false;
        }
        print_member(members_.back(), int(members_.size()));
        int code = page_check(lines_);
        ++lines_;
        if (is_stop_code(code)) {
            term_newline();
            stopped_ = true;
            return false;
        }
        return true;
    }

    // A caller who hangs up while a long reading goes on between two members is not kept
    // for the rest of it.
    bool keep_reading() override
    {
        // The loss is only noted; finish() ends the door once the reader has returned.
        gone_ = call_is_gone();
        return !gone_;
    }

    bool totalled() const { return totalled_; }
    int16_t& lines() { return lines_; }

    void finish(ReadEnd end)
    {
        if (gone_)
            door_exit(EXIT_CARRIER_LOST);
        if (stopped_)
            return;
        // The 256th member: the catalogue holds 255. An allocation that failed says so; either
        // way the total of what was listed follows.
        if (full_ || out_of_memory_) {
            term_puts(out_of_memory_ ? "Memory allocation error\n" : "Only the first 255 members are listed\n",
                      colour::ERROR);
            total();
            return;
        }
        switch (end) {
        case ReadEnd::complete: total(); break;
        case ReadEnd::invalid: term_puts("Invalid archive!\n", colour::ERROR); break;
        case ReadEnd::encrypted: term_puts("This archive is encrypted\n", colour::ERROR); break;
        case ReadEnd::no_reader:
            term_puts("This kind of archive cannot be read here\n", colour::ERROR);
            // The sysop learns why, on the console (or standard error where there is none).
            console_print(("This kind of archive cannot be read: " + reading_problem(kind_) + "\n").c_str());
            break;
        case ReadEnd::stopped: break;
        }
    }

private:
    void print_member(const Member& m, int count)
    {
        int64_t packed = kind_.packed_sizes ? m.packed_size : m.size;
        total_size_ = add_to_total(total_size_, m.size);
        total_packed_ = add_to_total(total_packed_, packed);
        // "%3d%c %-12s  %-8s  %8lld  %8lld  %2d%%  DATE  TIME  CRC\n"; an encrypted member's
        // number is followed by ENCRYPTED_MARK instead of a blank. TIME is "%02d:%02d", with
        // ":%02d" of the seconds on a terminal wide enough for them.
        std::string& rest = rest_;
        rest.clear();
        rest += "  ";
        append_left(rest, m.method, 8);
        rest += "  ";
        append_right(rest, m.size, 8);
        rest += "  ";
        append_right(rest, packed, 8);
        rest += "  ";
        append_right(rest, packed_percent(m.size, packed), 2);
        rest += "%  ";
        append_date(rest, m.date);
        rest += "  ";
        unsigned time = m.time;
        append_two_digits(rest, time >> 11);
        rest += ':';
        append_two_digits(rest, (time >> 5) & 0x3F);
        if (seconds_) {
            rest += ':';
            append_two_digits(rest, 2 * (time & 0x1F));
        }
        rest += "  ";
        if ((m.crc >> 16) != 0)
            append_hex4(rest, m.crc >> 16);
        append_hex4(rest, m.crc & 0xFFFF);
        rest += '\n';

        std::string line;
        line.reserve(96);
        append_right(line, count, 3);
        line += m.encrypted ? ENCRYPTED_MARK : ' ';
        line += ' ';
        // A name longer than its column runs on as far as the line has room, and is cut there.
        int name_room = line_room_ - int(line.size() + rest.size() - 1);
        append_left(line, fitted_name(m.listed_name, name_room), size_t(std::clamp(name_room, 1, NAME_COLUMN)));
        line += rest;
        term_puts(line.c_str(), colour::CYAN);
    }

    void total()
    {
        totalled_ = true;
        int8_t percent = 0;
        if (total_size_ != 0) {
            percent = packed_percent(total_size_, total_packed_);
            write_rule(SINGLE_RULE, SINGLE_LINE);
        }
        term_puts(format_text("%3d  File(s)       %s Total %8lld  %8lld  %2d%c\n", int(members_.size()),
                              kind_.type_label, (long long)total_size_, (long long)total_packed_, int(percent), '%')
                      .c_str(),
                  colour::CYAN);
    }

    const ArchiveKind& kind_;
    std::vector<Member>& members_;
    const int line_room_;   // the caller's terminal's, taken once: the listing keeps one layout
    const bool seconds_;
    std::string rest_;      // the member line after its name
    int64_t total_size_ = 0;
    int64_t total_packed_ = 0;
    int16_t lines_ = 0;
    bool full_ = false;
    bool out_of_memory_ = false;
    bool stopped_ = false;
    bool gone_ = false;
    bool totalled_ = false;
};

}  // namespace

int Catalogue::number_of(const Member& m) const
{
    for (size_t i = 0; i < members.size(); ++i)
        if (&members[i] == &m)
            return int(i + 1);
    return 0;
}

bool Catalogue::name_is_shared(const Member& m) const
{
    std::string name = to_lower_ascii(m.stored_name);
    for (const Member& other : members)
        if (&other != &m && to_lower_ascii(other.stored_name) == name)
            return true;
    return false;
}

std::string dos_date_text(uint16_t date)
{
    std::string text;
    append_date(text, date);
    return text;
}

Catalogue list_members(const ArchiveKind& kind, const std::function<ReadEnd(MemberSink&)>& read,
                       const AfterTotal& after_total)
{
    Catalogue catalogue;
    catalogue.kind = &kind;
    Listing listing(kind, catalogue.members);
    listing.heading();
    catalogue.end = read(listing);
    listing.finish(catalogue.end);
    if (after_total && listing.totalled())
        after_total(catalogue, listing.lines());
    return catalogue;
}

Catalogue list_archive(platform::InputFile& file, const ArchiveKind& kind, const AfterTotal& after_total)
{
    ArchiveStart start;
    if (!archive_signature(file, kind, start)) {
        Catalogue none;
        none.kind = &kind;
        return none;
    }
    Catalogue catalogue =
        list_members(kind, [&](MemberSink& sink) { return read_catalogue(file, kind, sink); }, after_total);
    catalogue.start = start;
    return catalogue;
}

void list_short(const Catalogue& catalogue, const std::vector<bool>& marked)
{
    term_newline();
    term_puts(" #    File Name       UnARC Size  Marked\n", colour::GREEN);
    std::string rule;
    for (size_t i = 0; i < std::size(SHORT_RULE); ++i) {
        if (i > 0)
            rule += "  ";
        rule.append(size_t(SHORT_RULE[i]), char(SINGLE_LINE));
    }
    term_puts((rule + "\n").c_str(), colour::WHITE);
    int16_t counter = 0;
    const std::string marked_text = "  Marked";
    int line_room = caller_line_room();
    for (int n = 1; n <= catalogue.count(); ++n) {
        const Member& m = catalogue.member(n);
        // "%4d  [%-12s]    %8lld", and the mark; the name has the room the line leaves it
        // with the mark, so that marking a member never makes its line wrap.
        std::string size_text = format_text("]    %8lld", (long long)m.size);
        std::string line = format_text("%4d  [", n);
        int name_room = line_room - int(line.size() + size_text.size() + marked_text.size());
        append_left(line, fitted_name(m.shown_name, name_room), size_t(std::clamp(name_room, 1, NAME_COLUMN)));
        line += size_text;
        if (size_t(n - 1) < marked.size() && marked[size_t(n - 1)])
            line += marked_text;
        term_prompt(line.c_str(), colour::PROMPT);
        term_newline();
        int code = page_check(counter);
        ++counter;
        if (is_stop_code(code)) {
            term_newline();
            break;
        }
    }
}

}  // namespace kestrova
