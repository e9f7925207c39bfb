// The listing routine: heading, member lines, total line, paging and the catalogue table.
#include "reader_fixture.h"

#include "viewer/readers/catalogue.h"

#include <cstring>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// An MS-DOS date packs the years since 1980 into the top seven bits, then four bits of month and
// five of day: 0x1339 splits into 9, 9 and 25.
constexpr uint16_t DATE_1989_09_25 = 0x1339;
// An MS-DOS time has five bits of hours, six of minutes and five of halved seconds: 0x6A73 splits
// into 13, 19 and 19, and the last 19 means 38 seconds.
constexpr uint16_t TIME_13_19_38 = 0x6A73;

class Listing : public ReaderTest {
protected:
    // List n members named m1, m2, ... of 100 bytes packed to 50.
    int list_numbered(ListingState& state, int n)
    {
        char name[16];
        int result = 1;
        // The loop ends at the first 0 from list_member and returns it; otherwise the result is
        // the count after the last line, or 1 when n is 0. state.count is not reset here, so a
        // second call goes on numbering where the first stopped, while the names start again at
        // m1.
        for (int i = 1; i <= n && result != 0; ++i) {
            std::snprintf(name, sizeof name, "m%d", i);
            state.name = name;
            state.stowage = "Stored";
            state.size = 100;
            state.packed_size = 50;
            state.date = DATE_1989_09_25;
            state.time = TIME_13_19_38;
            state.crc = 0x1234;
            result = list_member(state);
        }
        return result;
    }
    static std::string numbered_line(int i)
    {
        char text[96];
        // The 'm' and %-11d together fill the twelve-character name column. The number must stay
        // right-aligned in three columns, because the key test overwrites its last digit to get
        // the expected line of a third member.
        std::snprintf(text, sizeof text, "%3d  m%-11d  Stored         100        50  50%%  09/25/89  13:19:38  1234\r\n", i, i);
        return text;
    }
};

TEST_F(Listing, HeadingCarriesTheTypeLabelInBothSizeColumns)
{
    // Each label has three letters, which makes "UnZIP Sz" and "ZIP Size" exactly as wide as the
    // eight-character size columns below them.
    for (const char* label : {"ARC", "ZIP", "ZOO", "LZH"}) {
        ListingState state;
        listing_start(state, label);
        std::string rule = "\xcd\xcd\xcd  " + std::string(12, '\xcd') + "  " + std::string(8, '\xcd') + "  " +
                           std::string(8, '\xcd') + "  " + std::string(8, '\xcd') + "  \xcd\xcd\xcd  " +
                           std::string(8, '\xcd') + "  " + std::string(5, '\xcd') + "  \xcd\xcd\xcd\xcd\r\n";
        EXPECT_EQ(port.take_sent(), "  #  FileName      Stowage   Un" + std::string(label) + " Sz  " + label +
                                        " Size  Pct  Date      Time   CRC \r\n" + rule);
        EXPECT_EQ(rule.size(), 77u);   // 75 characters, CR and LF
    }
}

TEST_F(Listing, EmptyArchiveTotalsWithoutRule)
{
    ListingState state;
    listing_start(state, "ZIP");
    port.take_sent();
    // With no members both sums are 0, and the percentage has to come out as 0 without a division
    // by the total size.
    EXPECT_EQ(listing_end(state), 0);
    EXPECT_EQ(port.take_sent(), "  0  File(s)       ZIP Total        0         0   0%\r\n");
}

struct LineCase {
    int16_t count_before;
    const char* name;
    const char* stowage;
    int32_t size;
    // The percentage is the share saved: 100 packed to 150 gives -50, 77 packed to 0 gives 100,
    // and a size of 0 gives 0.
    int32_t packed;
    // The year is printed as 80 plus the top seven bits, not reduced to two digits: 9 gives 89,
    // but 21, the year 2001, gives 101 and a wider date.
    uint16_t date;
    uint16_t time;
    // A value up to 0xFFFF is printed in four digits and a larger one in eight, so 0x00010000 is
    // the smallest that takes the wide form.
    uint32_t crc;
    const char* line;
};

// Percentages that shrink, grow, wrap in 32 bits; four- and eight-digit CRCs; the years
// from 2000 on; a long name that runs over its column.
const LineCase LINE_CASES[] = {
    {0, "readme.doc", "Stored", 100, 150, DATE_1989_09_25, TIME_13_19_38, 0xABCD,
     "  1  readme.doc    Stored         100       150  -50%  09/25/89  13:19:38  ABCD\r\n"},
    {1, "empty", "Stored", 0, 0, DATE_1989_09_25, TIME_13_19_38, 0x0000FFFF,
     "  2  empty         Stored           0         0   0%  09/25/89  13:19:38  FFFF\r\n"},
    {2, "gone.txt", "Packed  ", 77, 0, DATE_1989_09_25, TIME_13_19_38, 0x12345678,
     "  3  gone.txt      Packed          77         0  100%  09/25/89  13:19:38  12345678\r\n"},
    {3, "y2k.txt", "Deflated", 10, 5, (21 << 9) | (1 << 5) | 2, 0, 0x00010000,
     "  4  y2k.txt       Deflated        10         5  50%  01/02/101  00:00:00  00010000\r\n"},
    {4, "wrap.bin", "Stored", 10000000, 30000000, DATE_1989_09_25, TIME_13_19_38, 1,
     "  5  wrap.bin      Stored    10000000  30000000  -27%  09/25/89  13:19:38  0001\r\n"},
    {99, "docs/manual/chapter-one.txt", "Stored", 13, 13, DATE_1989_09_25, TIME_13_19_38, 0x67E32082,
     "100  docs/manual/chapter-one.txt  Stored          13        13   0%  09/25/89  13:19:38  67E32082\r\n"},
};

TEST_F(Listing, MemberLines)
{
    for (const LineCase& c : LINE_CASES) {
        ListingState state;
        listing_start(state, "ZIP");
        port.take_sent();
        state.count = c.count_before;
        state.name = c.name;
        state.stowage = c.stowage;
        state.size = c.size;
        state.packed_size = c.packed;
        state.date = c.date;
        state.time = c.time;
        state.crc = c.crc;
        EXPECT_EQ(list_member(state), c.count_before + 1) << c.name;
        EXPECT_EQ(port.take_sent(), c.line) << c.name;
    }
}

TEST_F(Listing, TotalLineSumsTheMembersUnderASingleRule)
{
    ListingState state;
    listing_start(state, "ARC");
    state.stowage = "Stored  ";
    state.name = "a";
    state.size = 200;
    state.packed_size = 100;
    list_member(state);
    state.name = "b";
    state.size = 50;
    state.packed_size = 50;
    list_member(state);
    // Drops the heading and both member lines, so that the last comparison sees only what
    // listing_end sends.
    port.take_sent();
    EXPECT_EQ(listing_end(state), 2);
    std::string rule = "\xc4\xc4\xc4  " + std::string(12, '\xc4') + std::string(12, ' ') + std::string(8, '\xc4') +
                       "  " + std::string(8, '\xc4') + "  \xc4\xc4\xc4\r\n";
    // The percentage comes from the sums, (250 - 150) * 100 / 250 = 40, not from the mean of the
    // members' own 50 and 0.
    EXPECT_EQ(port.take_sent(), rule + "  2  File(s)       ARC Total      250       150  40%\r\n");
}

TEST_F(Listing, MorePromptAfterThe24thLineThenEvery23)
{
    answer_prompts_with("YY");
    ListingState state;
    listing_start(state, "ZIP");
    port.take_sent();
    EXPECT_EQ(list_numbered(state, 50), 50);
    std::string expected;
    for (int i = 1; i <= 50; ++i) {
        expected += numbered_line(i);
        if (i == 24 || i == 47)
            expected += expect::more_prompt();
    }
    EXPECT_EQ(port.take_sent(), expected);
}

TEST_F(Listing, NAtThePromptStopsTheListing)
{
    answer_prompts_with("N");
    ListingState state;
    listing_start(state, "ZIP");
    port.take_sent();
    EXPECT_EQ(list_numbered(state, 30), 0);
    // The member whose line brought up the prompt is already counted, although list_member
    // returned 0 for it.
    EXPECT_EQ(state.count, 24);
    std::string expected;
    for (int i = 1; i <= 24; ++i)
        expected += numbered_line(i);
    EXPECT_EQ(port.take_sent(), expected + expect::more_prompt() + "\r\n");
}

TEST_F(Listing, ContinuousShowsTheRestWithoutPrompts)
{
    answer_prompts_with("c");
    ListingState state;
    listing_start(state, "ZIP");
    port.take_sent();
    EXPECT_EQ(list_numbered(state, 80), 80);
    std::string sent = port.take_sent();
    EXPECT_EQ(sent.find("More"), sent.rfind("More"));
    EXPECT_NE(sent.find("More"), std::string::npos);
}

TEST_F(Listing, KeysTypedDuringTheListingStopIt)
{
    // Space, Ctrl-K, Ctrl-X and Ctrl-A.
    for (char key : {' ', '\x0b', '\x18', '\x01'}) {
        ListingState state;
        listing_start(state, "ZIP");
        port.take_sent();
        list_numbered(state, 2);
        port.type(std::string(1, key));
        EXPECT_EQ(list_numbered(state, 1), 0) << int(key);
        EXPECT_EQ(state.count, 3);
        // A waiting key does not cut a line short: the third member is sent whole, then a line
        // end, and only then comes the 0. The helper names that member m1 again, so its line is
        // the first one with a 3 as its number.
        EXPECT_EQ(port.take_sent(), numbered_line(1) + numbered_line(2) + numbered_line(1).replace(2, 1, "3") + "\r\n");
    }
}

TEST_F(Listing, OtherKeysAreSwallowed)
{
    ListingState state;
    listing_start(state, "ZIP");
    port.type("q");
    EXPECT_EQ(list_numbered(state, 3), 3);
}

TEST_F(Listing, AnsiColoursOnePerChange)
{
    g_session.ansi_mode = 1;
    ListingState state;
    listing_start(state, "LZH");
    list_numbered(state, 2);
    std::string sent = port.take_sent();
    // A search backwards from position 0 can match only at the start, so this asks whether the
    // output begins with the green heading.
    EXPECT_EQ(sent.rfind("\x1b[32;1m  #  FileName", 0), 0u);
    EXPECT_NE(sent.find("CRC \r\n\x1b[37;1m\xcd"), std::string::npos);
    EXPECT_NE(sent.find("\xcd\r\n\x1b[36;1m  1  m1"), std::string::npos);
    // Green, white, then cyan once: the two writes of each member line share their colour.
    size_t escapes = 0;
    for (char c : sent)
        escapes += c == '\x1b';
    EXPECT_EQ(escapes, 3u);
}

TEST(MemberNames, ControlBytesBecomeQuestionMarksAndLongNamesAreCut)
{
    char field[MEMBER_NAME_FIELD];
    // Bytes below 0x20 and the byte 0x7f turn into '?', while 0x80 and above are kept. The array
    // has no closing zero, so the length passed in must bound the reading.
    const uint8_t control[] = {'a', 0x1b, 'b', 0x07, 0x7f, 0x1f, 'c', 0x80, 0xff};
    take_member_name(field, control, sizeof control);
    EXPECT_STREQ(field, "a?b???c\x80\xff");

    // A zero byte inside the given length ends the name, and what follows it is dropped.
    const uint8_t nul_inside[] = {'a', 'b', 0, 'c'};
    take_member_name(field, nul_inside, sizeof nul_inside);
    EXPECT_STREQ(field, "ab");

    std::string long_name(400, 'x');
    take_member_name(field, reinterpret_cast<const uint8_t*>(long_name.data()), long_name.size());
    EXPECT_EQ(std::strlen(field), MEMBER_NAME_MAX);
}

TEST(CatalogueTable, HoldsAtMost255EntriesAndReleasesThem)
{
    EXPECT_NE(catalogue_new_entry(0), nullptr);
    ArchiveEntry* last = catalogue_new_entry(CATALOGUE_SIZE - 1);
    ASSERT_NE(last, nullptr);
    std::strcpy(last->name, "last");
    last->size = 7;
    member_count = CATALOGUE_SIZE;
    // Valid indexes run from 0 to CATALOGUE_SIZE - 1; one step outside at either end gives a null
    // pointer.
    EXPECT_EQ(catalogue_new_entry(CATALOGUE_SIZE), nullptr);
    EXPECT_EQ(catalogue_new_entry(-1), nullptr);
    catalogue_release();
    EXPECT_EQ(member_count, 0);
    // A released entry is blank again, so a later archive that uses the same slot does not inherit
    // the old name or size.
    EXPECT_STREQ(catalogue[CATALOGUE_SIZE - 1].name, "");
    EXPECT_EQ(catalogue[CATALOGUE_SIZE - 1].size, 0);
}

}  // namespace
