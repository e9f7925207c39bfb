// The listing: heading, member lines, total line, the end of a reading, paging, and the
// names a member gets. Its layout is checked against the golden listings of real archives
// (tests/fixtures/listings, captured once from the door and read against the layout by
// eye); the other cases take their rules and heading from those files.
#include "reader_fixture.h"

#include "kit/colours.h"
#include "kit/terminal.h"

#include <algorithm>
#include <cstring>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// DOS packing: the year since 1980 sits above bit 9, the month in bits 5 to 8, the day in bits 0
// to 4. 0x1339 gives 9, 9 and 25, which the expected lines show as 09/25/89.
constexpr uint16_t DATE_1989_09_25 = 0x1339;
// The hour is in the top five bits, then six bits of minutes and five of seconds halved: 0x6A73
// gives 13, 19 and 19, and 19 doubled is the 38 that is printed.
constexpr uint16_t TIME_13_19_38 = 0x6A73;
// Codes handed to archive_kind(). They are int8_t because the loops over a braced list need every
// element to have the same type, hence also the int8_t(5) casts further down.
constexpr int8_t ZIP = 4, ARC = 3, LZH = 6;

Member member(const char* name, const char* method, int64_t size, int64_t packed, uint16_t date = DATE_1989_09_25,
              uint16_t time = TIME_13_19_38, uint32_t crc = 0x1234)
{
    Member m;
    // The length comes from strlen, so a name built here cannot hold a NUL. The first case shapes
    // shown_name, the second listed_name, which is why "README.DOC" would be listed as
    // "readme.doc".
    set_member_names(m, {reinterpret_cast<const uint8_t*>(name), std::strlen(name)}, NameCase::capitalised,
                     NameCase::lower);
    m.method = method;
    m.size = size;
    m.packed_size = packed;
    m.date = date;
    m.time = time;
    m.crc = crc;
    return m;
}

std::string listings(const std::string& name) { return std::string(KESTROVA_LISTINGS_DIR) + "/" + name; }

// Line n (from 0) of the golden listing of archive, with its CR LF.
std::string golden_line(const std::string& archive, int n)
{
    std::string text = file_bytes(listings(archive + ".listing"));
    size_t from = 0;
    for (int i = 0; i < n && from != std::string::npos; ++i)
        from = text.find("\r\n", from) + 2;
    size_t end = text.find("\r\n", from);
    return end == std::string::npos ? std::string() : text.substr(from, end + 2 - from);
}

// The heading of a kind labelled label: the ZIP heading of the golden listing with the
// label in both size columns, and the double rule under it.
std::string heading(const std::string& label)
{
    std::string line = golden_line("sample.zip", 0);
    for (size_t at = line.find("ZIP"); at != std::string::npos; at = line.find("ZIP", at + label.size()))
        line.replace(at, 3, label);
    return line + golden_line("sample.zip", 1);
}

// The single rule over a total line: the line before the last of a golden listing.
std::string single_rule() { return golden_line("sample.zip", 7); }

// How many lines came before each More prompt, after the previous one (the first: after
// the heading's lines).
std::vector<int> lines_before_each_prompt(const std::string& sent, int heading_lines = 2)
{
    std::vector<int> counts;
    size_t from = 0;
    for (int i = 0; i < heading_lines; ++i)
        from = sent.find("\r\n", from) + 2;
    for (size_t at = sent.find(expect::more_prompt(), from); at != std::string::npos;
         at = sent.find(expect::more_prompt(), from)) {
        int lines = 0;
        for (size_t i = sent.find("\r\n", from); i < at; i = sent.find("\r\n", i + 2))
            ++lines;
        counts.push_back(lines);
        from = at + expect::more_prompt().size();
    }
    return counts;
}

// The line that ends just before position at, without its CR LF (nor a prompt cleared
// before it).
std::string line_before(const std::string& sent, size_t at)
{
    size_t end = at - 2;
    size_t start = sent.rfind('\r', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    if (sent.compare(start, 1, "\n") == 0)
        ++start;
    return sent.substr(start, end - start);
}

class Listing : public ReaderTest {
protected:
    // The line tells no size: the caller's terminal is taken as 80 x 25.
    void SetUp() override
    {
        ReaderTest::SetUp();
        port.size.reset();
    }
    // List the members, the reading ending as end says; the bytes the caller received.
    std::string feed(int8_t code, const std::vector<Member>& members, ReadEnd end = ReadEnd::complete,
                     const AfterTotal& after_total = {})
    {
        listed = list_members(
            *archive_kind(code),
            [&](MemberSink& sink) {
                for (const Member& m : members)
                    if (!sink.take(m))
                        return ReadEnd::stopped;
                return end;
            },
            after_total);
        return port.take_sent();
    }
    // n members named m1, m2, ... of 100 bytes packed to 50.
    static std::vector<Member> numbered(int n)
    {
        std::vector<Member> members;
        for (int i = 1; i <= n; ++i)
            members.push_back(member(("m" + std::to_string(i)).c_str(), "Stored", 100, 50));
        return members;
    }
};

// The door's listing of each real archive, byte for byte: every kind the tools of the
// system write, and 30 members with a More prompt, years from 2000 on and a CRC-32 of four
// digits.
TEST_F(Listing, RealArchivesListAsTheirGoldenListings)
{
    const std::string archives[] = {
        reference("sample.zip"),    reference("sample.arc"),     reference("sample.lzh"),
        reference("sample.arj"),    reference("sample.7z"),      reference("sample.tar"),
        reference("sample.tar.gz"), reference("sample.tar.bz2"), reference("sample.tar.xz"),
        listings("many.zip"),
    };
    for (const std::string& path : archives) {
        std::string name = path.substr(path.rfind('/') + 1);
        const ArchiveKind* kind = archive_kind_by_name(name, archive_code_by_name(name, ZIP));
        ASSERT_NE(kind, nullptr) << name;
        std::string golden = file_bytes(listings(name + ".listing"));
        ASSERT_FALSE(golden.empty()) << name;
        EXPECT_EQ(list(path, kind->code), golden) << name;
    }
}

TEST_F(Listing, HeadingCarriesTheTypeLabelInBothSizeColumns)
{
    EXPECT_EQ(golden_line("sample.zip", 1).size(), 77u);   // 75 characters, CR and LF
    for (int8_t code : {ARC, ZIP, int8_t(5), LZH}) {
        const std::string label = archive_kind(code)->type_label;
        EXPECT_EQ(feed(code, {}),
                  heading(label) + "  0  File(s)       " + label + " Total        0         0   0%\r\n");
    }
    EXPECT_EQ(feed(ARC, {}).rfind("  #  FileName      Stowage   UnARC Sz  ARC Size  Pct", 0), 0u);
}

struct LineCase {
    int columns;
    Member m;
    const char* line;
};

TEST_F(Listing, MemberLines)
{
    // Percentages that shrink, grow, wrap in 32 bits; four- and eight-digit CRCs; years from
    // 2000 on in two digits; a zip64 size whole. Below 83 columns the time has no seconds and
    // a long name is cut where the line ends, one column before the terminal's; a wider line
    // leaves the name less than its column.
    const LineCase cases[] = {
        {80, member("readme.doc", "Stored", 100, 150, DATE_1989_09_25, TIME_13_19_38, 0xABCD),
         "  1  readme.doc    Stored         100       150  -50%  09/25/89  13:19  ABCD\r\n"},
        {80, member("empty", "Stored", 0, 0, DATE_1989_09_25, TIME_13_19_38, 0x0000FFFF),
         "  1  empty         Stored           0         0   0%  09/25/89  13:19  FFFF\r\n"},
        {80, member("gone.txt", "Packed  ", 77, 0, DATE_1989_09_25, TIME_13_19_38, 0x12345678),
         "  1  gone.txt     Packed          77         0  100%  09/25/89  13:19  12345678\r\n"},
        {80, member("y2k.txt", "Deflated", 10, 5, (21 << 9) | (1 << 5) | 2, 0, 0x00010000),
         "  1  y2k.txt       Deflated        10         5  50%  01/02/01  00:00  00010000\r\n"},
        {80, member("new.txt", "Deflated", 10, 5, (46 << 9) | (12 << 5) | 22, 0, 1),
         "  1  new.txt       Deflated        10         5  50%  12/22/26  00:00  0001\r\n"},
        {80, member("wrap.bin", "Stored", 10000000, 30000000, DATE_1989_09_25, TIME_13_19_38, 1),
         "  1  wrap.bin      Stored    10000000  30000000  56%  09/25/89  13:19  0001\r\n"},   // -200 in 8 bits
        {80, member("stored.iso", "Stored", 45000000, 45000000, DATE_1989_09_25, TIME_13_19_38, 1),
         "  1  stored.iso    Stored    45000000  45000000   0%  09/25/89  13:19  0001\r\n"},
        {80, member("big.iso", "Deflated", 5000000000LL, 2500000000LL, DATE_1989_09_25, TIME_13_19_38, 1),
         "  1  big.iso       Deflated  5000000000  2500000000  50%  09/25/89  13:19  0001\r\n"},
        {80, member("docs/manual/chapter-one.txt", "Stored", 13, 13, DATE_1989_09_25, TIME_13_19_38, 0x67E32082),
         "  1  docs/manual\xaf  Stored          13        13   0%  09/25/89  13:19  67E32082\r\n"},
        {80, member("a-rather-long-name.txt", "Stored", 13, 13, DATE_1989_09_25, TIME_13_19_38, 0x2082),
         "  1  a-rather-long-n\xaf  Stored          13        13   0%  09/25/89  13:19  2082\r\n"},
        {82, member("gone.txt", "Packed  ", 77, 0, DATE_1989_09_25, TIME_13_19_38, 0x12345678),
         "  1  gone.txt      Packed          77         0  100%  09/25/89  13:19  12345678\r\n"},
        {83, member("y2k.txt", "Deflated", 10, 5, (21 << 9) | (1 << 5) | 2, 0, 0x00010000),
         "  1  y2k.txt       Deflated        10         5  50%  01/02/01  00:00:00  00010000\r\n"},
        {132, member("readme.doc", "Stored", 100, 150, DATE_1989_09_25, TIME_13_19_38, 0xABCD),
         "  1  readme.doc    Stored         100       150  -50%  09/25/89  13:19:38  ABCD\r\n"},
        {132, member("gone.txt", "Packed  ", 77, 0, DATE_1989_09_25, TIME_13_19_38, 0x12345678),
         "  1  gone.txt      Packed          77         0  100%  09/25/89  13:19:38  12345678\r\n"},
        {132, member("big.iso", "Deflated", 5000000000LL, 2500000000LL, DATE_1989_09_25, TIME_13_19_38, 1),
         "  1  big.iso       Deflated  5000000000  2500000000  50%  09/25/89  13:19:38  0001\r\n"},
        {132, member("docs/manual/chapter-one.txt", "Stored", 13, 13, DATE_1989_09_25, TIME_13_19_38, 0x67E32082),
         "  1  docs/manual/chapter-one.txt  Stored          13        13   0%  09/25/89  13:19:38  67E32082\r\n"},
    };
    for (const LineCase& c : cases) {
        port.size = platform::TerminalSize{c.columns, 25};
        std::string sent = feed(ZIP, {c.m});
        size_t from = sent.find("\r\n", sent.find("\r\n") + 2) + 2;   // after the heading and its rule
        EXPECT_EQ(sent.substr(from, std::strlen(c.line)), c.line) << c.columns << " " << c.m.stored_name;
        EXPECT_LT(std::strlen(c.line) - 2, size_t(c.columns)) << c.m.stored_name;
        // The member keeps its whole name.
        EXPECT_EQ(listed.member(1).listed_name, c.m.listed_name);
    }
}

struct TotalCase {
    std::vector<Member> members;
    const char* total;
};

// The totals are 32-bit sums, as the fields they were kept in: past 2^31 they wrap.
TEST_F(Listing, TotalLineSumsTheMembersUnderASingleRule)
{
    const TotalCase cases[] = {
        {{member("a", "Stored  ", 200, 100), member("b", "Stored  ", 50, 50)},
         "  2  File(s)       ARC Total      250       150  40%\r\n"},
        {{member("a", "Stored  ", 1000000000, 1000), member("b", "Stored  ", 1000000000, 1000),
          member("c", "Stored  ", 1000000000, 1000)},
         "  3  File(s)       ARC Total -1294967296      3000  100%\r\n"},
    };
    for (const TotalCase& c : cases) {
        std::string sent = feed(ARC, c.members);
        EXPECT_EQ(sent.substr(sent.size() - single_rule().size() - std::strlen(c.total)), single_rule() + c.total);
        EXPECT_EQ(listed.count(), int(c.members.size()));
    }
}

// One ending and what it must print. A null after stands for the normal total of two members,
// whereas an empty string means that nothing at all may follow.
struct EndCase {
    int8_t code;
    int members;
    ReadEnd end;
    const char* after;   // what follows the last member line
    int kept;
};

// Every way a reading ends: the total, the damaged header, the encrypted headers, a kind
// that cannot be read here, the 256th member (its message and the total, for every kind).
TEST_F(Listing, EndsOfAReading)
{
    const std::string total_2 = single_rule() + "  2  File(s)       ZIP Total      200       100  50%\r\n";
    const EndCase cases[] = {
        {ZIP, 2, ReadEnd::complete, nullptr, 2},
        {ZIP, 2, ReadEnd::invalid, "Invalid archive!\r\n", 2},
        {ZIP, 2, ReadEnd::encrypted, "This archive is encrypted\r\n", 2},
        {ZIP, 2, ReadEnd::no_reader, "This kind of archive cannot be read here\r\n", 2},
        {ZIP, 256, ReadEnd::complete, "Only the first 255 members are listed\r\n", 255},
        {LZH, 256, ReadEnd::complete, "Only the first 255 members are listed\r\n", 255},
    };
    for (const EndCase& c : cases) {
        answer_prompts_with(std::string(20, 'C'));
        std::string sent = feed(c.code, numbered(c.members), c.end);
        size_t at = sent.rfind("  Stored         100        50  50%  09/25/89  13:19  1234\r\n");
        ASSERT_NE(at, std::string::npos);
        std::string tail = sent.substr(sent.find("\r\n", at) + 2);
        std::string expected = c.after == nullptr ? total_2 : c.after;
        if (c.members == 256)
            expected += single_rule() + "255  File(s)       " + archive_kind(c.code)->type_label +
                        " Total    25500     12750  50%\r\n";
        EXPECT_EQ(tail, expected) << int(c.end) << " " << c.members;
        EXPECT_EQ(listed.count(), c.kept);
    }
}

// What follows the total (the archive's description) comes after a total line only, with the
// line counter of the listing's pager as the listing left it.
TEST_F(Listing, WhatFollowsTheTotalComesAfterATotalLineOnly)
{
    struct Case {
        const char* what;
        int8_t code;
        int members;
        ReadEnd end;
        std::string keys;   // typed during the listing, then the answers at the More prompts
        int counter;        // the counter handed on (the prompt after the 24th member sets it to 0
                            // or, for C, to 24, and counts itself); -1: nothing follows
    } cases[] = {
        {"a whole listing", ZIP, 3, ReadEnd::complete, "", 3},
        {"after a More prompt", ZIP, 30, ReadEnd::complete, "Y", 1 + 6},
        {"continuous", ZIP, 30, ReadEnd::complete, "C", 25 + 6},
        {"N at the More prompt", ZIP, 30, ReadEnd::complete, "N", -1},
        {"a space during the listing", ZIP, 3, ReadEnd::complete, " ", -1},
        {"a damaged header", ZIP, 3, ReadEnd::invalid, "", -1},
        {"the 256th member with the total", ZIP, 256, ReadEnd::complete, std::string(20, 'C'), 25 + 255 - 24},
        {"the 256th member of any kind", LZH, 256, ReadEnd::complete, std::string(20, 'C'), 25 + 255 - 24},
    };
    for (const Case& c : cases) {
        if (c.keys == " ")
            port.type(c.keys);
        else
            answer_prompts_with(c.keys);
        int handed = -1;
        std::string sent = feed(c.code, numbered(c.members), c.end, [&](Catalogue& catalogue, int16_t& lines) {
            EXPECT_EQ(catalogue.count(), std::min(c.members, 255)) << c.what;
            handed = lines;
            term_puts("AFTER\n", colour::CYAN);
        });
        EXPECT_EQ(handed, c.counter) << c.what;
        if (c.counter >= 0) {
            EXPECT_EQ(sent.substr(sent.size() - 7), "AFTER\r\n") << c.what;
        }
    }
}

TEST_F(Listing, MorePromptAfterThe24thLineThenEvery23)
{
    answer_prompts_with("YY");
    std::string sent = feed(ZIP, numbered(50));
    EXPECT_EQ(lines_before_each_prompt(sent), (std::vector<int>{24, 23}));
    size_t second = sent.rfind(expect::more_prompt());
    EXPECT_EQ(line_before(sent, second).substr(0, 8), " 47  m47");
    EXPECT_EQ(sent.find(" 48  m48 "), second + expect::more_prompt().size());
    EXPECT_NE(sent.find(" 50  File(s)"), std::string::npos);
    EXPECT_EQ(listed.count(), 50);
}

// The pages fill the caller's rows as 24 and then 23 lines fill 25.
TEST_F(Listing, ThePagesFollowTheTerminalsRows)
{
    struct Case {
        platform::TerminalSize size;
        std::vector<int> pages;
    };
    const Case cases[] = {{{80, 24}, {23, 22, 22}}, {{132, 37}, {36, 35}}};
    for (const Case& c : cases) {
        port.size = c.size;
        answer_prompts_with("YYY");
        EXPECT_EQ(lines_before_each_prompt(feed(ZIP, numbered(80))), c.pages) << c.size.rows;
    }
}

TEST_F(Listing, NAtThePromptStopsTheListingWithoutATotal)
{
    answer_prompts_with("N");
    std::string sent = feed(ZIP, numbered(30));
    EXPECT_EQ(listed.count(), 24);
    EXPECT_EQ(lines_before_each_prompt(sent), (std::vector<int>{24}));
    size_t prompt = sent.find(expect::more_prompt());
    EXPECT_EQ(line_before(sent, prompt).substr(0, 8), " 24  m24");
    EXPECT_EQ(sent.substr(prompt), expect::more_prompt() + "\r\n");   // no more lines, no total
}

TEST_F(Listing, ContinuousShowsTheRestWithoutPrompts)
{
    answer_prompts_with("c");
    std::string sent = feed(ZIP, numbered(80));
    EXPECT_EQ(sent.find("More"), sent.rfind("More"));
    EXPECT_NE(sent.find("More"), std::string::npos);
    EXPECT_EQ(listed.count(), 80);
}

TEST_F(Listing, KeysTypedDuringTheListingStopIt)
{
    for (char key : {' ', '\x0b', '\x18', '\x01'}) {
        port.type(std::string(1, key));
        std::string sent = feed(ZIP, numbered(3));
        EXPECT_EQ(listed.count(), 1) << int(key);
        EXPECT_EQ(line_before(sent, sent.size() - 2).substr(0, 7), "  1  m1") << int(key);
        EXPECT_EQ(sent.substr(sent.size() - 4), "\r\n\r\n") << int(key);   // the member's line, and one more
    }
}

TEST_F(Listing, OtherKeysAreSwallowed)
{
    port.type("q");
    feed(ZIP, numbered(3));
    EXPECT_EQ(listed.count(), 3);
}

TEST_F(Listing, AnsiColoursOnePerChange)
{
    g_session.ansi_mode = 1;
    // Ending as stopped keeps the total out of the output, so the escapes counted below belong to
    // heading, rule and member lines alone.
    std::string sent = feed(LZH, numbered(2), ReadEnd::stopped);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(sent.rfind("\x1b[32;1m  #  FileName", 0), 0u);
    EXPECT_NE(sent.find("CRC \r\n\x1b[37;1m\xcd"), std::string::npos);
    EXPECT_NE(sent.find("\xcd\r\n\x1b[36;1m  1  m1"), std::string::npos);
    // Green, white, then cyan once: the two writes of each member line share their colour.
    size_t escapes = 0;
    for (char c : sent)
        escapes += c == '\x1b';
    EXPECT_EQ(escapes, 3u);
}

TEST_F(Listing, ShortListShowsTheCatalogueFaceAndTheMarks)
{
    const std::string long_name = "a-member-whose-name-is-longer-than-the-line-has-room-for.txt";
    feed(ZIP, {member("README.DOC", "Stored", 94, 92), member("b.txt", "Stored", 5, 5),
               member(long_name.c_str(), "Stored", 7, 7)});
    port.take_sent();
    list_short(listed, {false, true, true});
    std::string sent = port.take_sent();
    EXPECT_NE(sent.find("   1  [Readme.doc  ]          94\r\n"), std::string::npos);
    EXPECT_NE(sent.find("   2  [B.txt       ]           5  Marked\r\n"), std::string::npos);
    // A long name is cut where its line, marked, would reach the last column.
    const std::string cut = "   3  [A-member-whose-name-is-longer-than-the-line-has-ro\xaf]           7  Marked\r\n";
    EXPECT_EQ(cut.size(), 79u + 2);
    EXPECT_NE(sent.find(cut), std::string::npos) << sent;
    port.size = platform::TerminalSize{132, 25};
    list_short(listed, {false, false, false});
    EXPECT_NE(port.take_sent().find("   3  [A" + long_name.substr(1) + "]           7\r\n"), std::string::npos);
}

// The short list pages as the listing does: its heading lines are not counted, the prompt
// comes after the 24th member and then after every 23 more; N there ends it.
TEST_F(Listing, ShortListPagesAfterThe24thMember)
{
    feed(ZIP, numbered(50));
    struct Case {
        const char* answers;
        std::vector<int> pages;
        bool ends_with_the_last;
    };
    const Case cases[] = {{"YY", {24, 23}, true}, {"N", {24}, false}};
    for (const Case& c : cases) {
        port.take_sent();
        answer_prompts_with(c.answers);
        list_short(listed, std::vector<bool>(50, false));
        std::string sent = port.take_sent();
        // After a blank line, the heading and the rule.
        EXPECT_EQ(lines_before_each_prompt(sent, 3), c.pages) << c.answers;
        size_t first = sent.find(expect::more_prompt());
        ASSERT_NE(first, std::string::npos) << c.answers;
        EXPECT_EQ(line_before(sent, first).substr(0, 10), "  24  [M24") << c.answers;
        EXPECT_EQ(sent.find("  50  [M50") != std::string::npos, c.ends_with_the_last) << c.answers;
    }
}

TEST(MemberNames, StoredBytesAndTwoFaces)
{
    struct Case {
        std::string field;
        NameCase shown;
        const char* stored;
        const char* shown_name;
        const char* listed_name;
    };
    // stored_name keeps the raw bytes, while both display names turn control bytes and 0x7F into
    // '?' and let 0x80 and above through. A NUL ends the name, so the explicit length 4 is needed
    // to get "ab\0c" into the string whole. The literals are split where a following b or c would
    // be read as part of the hex escape.
    const Case cases[] = {
        {std::string("a\x1b" "b\x07\x7f\x1f" "c\x80\xff", 9), NameCase::capitalised, "a\x1b" "b\x07\x7f\x1f" "c\x80\xff",
         "A?b???c\x80\xff", "a?b???c\x80\xff"},
        {std::string("ab\0c", 4), NameCase::lower, "ab", "ab", "ab"},
        {"README.DOC", NameCase::capitalised, "README.DOC", "Readme.doc", "readme.doc"},
        {"-x.txt", NameCase::lower, "-x.txt", "-x.txt", "-x.txt"},
    };
    for (const Case& c : cases) {
        Member m;
        set_member_names(m, {reinterpret_cast<const uint8_t*>(c.field.data()), c.field.size()}, c.shown, NameCase::lower);
        EXPECT_EQ(m.stored_name, c.stored);
        EXPECT_EQ(m.shown_name, c.shown_name);
        EXPECT_EQ(m.listed_name, c.listed_name);
    }
    std::string long_name(400, 'x');
    Member m;
    set_member_names(m, {reinterpret_cast<const uint8_t*>(long_name.data()), long_name.size()}, NameCase::lower,
                     NameCase::lower);
    // An overlong name is cut to the limit, not refused.
    EXPECT_EQ(m.stored_name.size(), MEMBER_NAME_MAX);
}

// A kind whose format keeps no packed size per member shows the size twice and says so
// under its heading, whatever packed size a reader hands over; the others show theirs.
TEST_F(Listing, KindsWithoutPackedSizesShowTheSizeTwiceUnderTheirNote)
{
    const std::string note = "  Packed sizes are not kept per member: the size is shown twice\r\n";
    // The packed sizes differ from the sizes on purpose, one smaller and one larger, so a kind
    // that let them through would show 75% or a negative figure instead of 0%.
    const std::vector<Member> members = {member("a.txt", "7-Zip", 200, 50), member("b.txt", "7-Zip", 100, 300)};
    for (int8_t code : {int8_t(13), int8_t(14)}) {
        std::string sent = feed(code, members);
        std::string label = archive_kind(code)->type_label;
        std::string head = "  #  FileName      Stowage   Un" + label + " Sz  " + label + " Size  Pct  Date      Time   CRC \r\n";
        EXPECT_EQ(sent.rfind(head + note + "\xcd\xcd\xcd  ", 0), 0u) << sent;
        EXPECT_NE(sent.find("  1  a.txt         7-Zip          200       200   0%"), std::string::npos) << sent;
        EXPECT_NE(sent.find("  2  b.txt         7-Zip          100       100   0%"), std::string::npos) << sent;
        EXPECT_NE(sent.find(label + " Total      300       300   0%\r\n"), std::string::npos) << sent;
    }
    for (int8_t code : {int8_t(11), int8_t(12), ZIP}) {
        std::string sent = feed(code, members);
        EXPECT_EQ(sent.find(note), std::string::npos) << int(code);
        EXPECT_NE(sent.find("  1  a.txt         7-Zip          200        50  75%"), std::string::npos) << sent;
        // (300 - 350) / 300 is -16.67%, and the fraction is dropped towards zero, giving -16.
        EXPECT_NE(sent.find(" Total      300       350  -16%\r\n"), std::string::npos) << sent;
    }
}

// An encrypted member's line carries the mark after its number; the columns stay where
// they are.
TEST_F(Listing, AnEncryptedMembersLineIsMarked)
{
    Member locked = member("secret.txt", "Stored", 10, 10);
    locked.encrypted = true;
    std::string sent = feed(12, {member("open.txt", "Stored", 10, 10), locked});
    EXPECT_NE(sent.find("\r\n  1  open.txt      Stored          10        10   0%"), std::string::npos) << sent;
    // The star takes the place of the first of the two blanks after the number, so the name starts
    // in the same column as on the unmarked line.
    EXPECT_NE(sent.find("\r\n  2* secret.txt    Stored          10        10   0%"), std::string::npos) << sent;
}

}  // namespace
