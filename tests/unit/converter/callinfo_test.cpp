/*
 * Tests how a user record, a connection and a caller become the 36 lines of CALLINFO.BBS. The
 * calendar and minutes-on tests check the date and time sums by themselves. CallinfoLines builds
 * the text in memory and looks at single lines by number, while CallinfoFile has write_callinfo
 * put the file on disk and checks its name, its content and what a failure leaves behind. The time
 * comes in as a parameter for the text and from the test clock for the file, so the results don't
 * depend on when the tests run.
 */
#include "converter/callinfo.h"
#include "converter/user_file.h"
#include "wildcat_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

using namespace kestrova;
using namespace kestrova::converter;
using kestrova::converter_test::WildcatDir;
namespace wf = kestrova::wildcat_fixture;

namespace {

// Gives the calendar results a comparison, so that a whole date can be checked in one step.
struct Date {
    int64_t year;
    int month, day, hour, minute;
    bool operator==(const Date&) const = default;
};

Date date_of(int32_t day_number, int32_t seconds)
{
    WildcatMoment m = wildcat_moment(day_number, seconds);
    return {m.year, m.month, m.day, m.hour, m.minute};
}

TEST(WildcatCalendar, KnownDays)
{
    struct Case {
        int32_t day_number, seconds;
        Date expected;
    };
    // Day 0 is 1 January 1600, and 146097 is the length of 400 Gregorian years, which leads to 1
    // January 2000. Seconds carry into the day both ways: 52200 is 14:30, 86400 is the next
    // midnight, and -60 is 23:59 of the day before.
    const Case cases[] = {
        {0, 0, {1600, 1, 1, 0, 0}},
        {131141, 0, {1959, 1, 20, 0, 0}},
        {135140, 0, {1970, 1, 1, 0, 0}},
        {142344, 0, {1989, 9, 22, 0, 0}},
        {142344, 52200, {1989, 9, 22, 14, 30}},
        {142344, 86399, {1989, 9, 22, 23, 59}},
        {142344, 86400, {1989, 9, 23, 0, 0}},     // seconds past the day's end
        {142344, -60, {1989, 9, 21, 23, 59}},     // and before its start
        {109631, 0, {1900, 2, 28, 0, 0}},          // 1900 has no 29 February
        {109632, 0, {1900, 3, 1, 0, 0}},
        {146097, 0, {2000, 1, 1, 0, 0}},
        {146156, 0, {2000, 2, 29, 0, 0}},          // 2000 has one
        {146525, 0, {2001, 3, 4, 0, 0}},
        {-1, 0, {1599, 12, 31, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(date_of(c.day_number, c.seconds), c.expected) << c.day_number << " + " << c.seconds;
}

TEST(WildcatCalendar, EveryDayNumberHasADate)
{
    // The extreme values check that the sums don't overflow: INT32_MAX seconds is more than 24855
    // days, which added to the last day number no longer fits in 32 bits. Only the ranges are
    // checked, not the dates themselves.
    for (int32_t day : {INT32_MIN, INT32_MIN + 1, -146097, INT32_MAX - 1, INT32_MAX}) {
        for (int32_t seconds : {INT32_MIN, -1, 0, INT32_MAX}) {
            Date d = date_of(day, seconds);
            EXPECT_TRUE(d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31 && d.hour >= 0 &&
                        d.hour < 24 && d.minute >= 0 && d.minute < 60)
                << day << " + " << seconds;
        }
    }
}

TEST(MinutesOn, FromTheLogOnTimeToTheClock)
{
    struct Case {
        const char* stamp;
        int hour, minute;
        int16_t expected;
    };
    // The clock comes without a date, so the result lies within one day. From 21:50 to 00:10 is 10
    // - 1310 = -1300, and adding 1440 gives 140. One minute before the log-on time gives -1 + 1440
    // = 1439.
    const Case cases[] = {
        {"14:32 09/22/89", 15, 5, 33},
        {"14:32 09/22/89", 14, 32, 0},
        {"21:50 09/22/89", 0, 10, 140},    // across midnight
        {"23:59 09/22/89", 0, 0, 1},
        {"14:32 09/22/89", 14, 31, 1439},  // a log-on after the clock's time was yesterday
    };
    for (const Case& c : cases)
        EXPECT_EQ(minutes_since_logon(c.stamp, c.hour, c.minute), c.expected) << c.stamp;
}

// One line of the file for a user record, a connection and a caller; lines count from 1.
class CallinfoLines : public WildcatDir {
protected:
    // Takes the record through the same bytes a user file would hold, then makes the text and
    // splits it. The default time is 22 September 1989, 15:05 UTC.
    std::vector<std::string> lines(const wf::User& user, int64_t now = 622479900)
    {
        UserFileRecord record;
        wf::Bytes bytes = wf::user_record(user);
        std::copy(bytes.begin(), bytes.end(), record.begin());
        cut_user_texts(record);
        // This call also stores the minutes on in caller_, which TheClock reads afterwards.
        std::vector<std::string> out = lines_of(callinfo_text(line_, caller_, record, node_, now), "\r\n");
        EXPECT_EQ(out.size(), size_t(CALLINFO_LINES));
        out.insert(out.begin(), "");   // so that out[n] is line n
        return out;
    }
    // at() throws if the text came out too short, so a missing line fails the test instead of
    // reading past the end.
    std::string line(int n, const wf::User& user) { return lines(user).at(size_t(n)); }

    // The last number is one more than the COM number shown: 2 gives COM1, and 1 gives COM0.
    LineInfo line_{"2400", 0, 0, 2};
    CallerInfo caller_{"SAM CALLER", "14:32 09/22/89", 17, 0, 20, 500};
    int8_t node_ = 3;
};

TEST_F(CallinfoLines, FlagsFromTheRecord)
{
    wf::User u;
    u.color = 0;
    EXPECT_EQ(line(6, u), "MONO");
    // The values 0x80 and 5 show that anything other than 0 counts as set, not just 1 or the
    // lowest bit.
    u.color = 0x80;
    EXPECT_EQ(line(6, u), "COLOR");
    u.expert = 0;
    EXPECT_EQ(line(19, u), "NOVICE");
    u.expert = 5;
    EXPECT_EQ(line(19, u), "EXPERT");
}

TEST_F(CallinfoLines, ProtocolNames)
{
    // Numbers outside 0 to 7 have no name and are written as signed numbers.
    const std::pair<int8_t, const char*> cases[] = {
        {0, "All"}, {1, "Ymodem"}, {2, "Ymodem/G"}, {3, "Xmodem"}, {4, "Xmodem/CRC"},
        {5, "Xmodem-1K"}, {6, "Xmodem-1K/G"}, {7, "Ascii"}, {8, "8"}, {-1, "-1"},
    };
    for (const auto& [number, name] : cases) {
        wf::User u;
        u.protocol = number;
        // The cast makes a failure print a number; an int8_t would print as a character.
        EXPECT_EQ(line(20, u), name) << int(number);
    }
}

TEST_F(CallinfoLines, HighestOfTheTwentySixValues)
{
    struct Case {
        std::vector<std::pair<size_t, int16_t>> values;
        const char* expected;
    };
    // Entry 25 is the last of the 26, so the cases that use it fail if the search stops one short.
    // Negative entries don't bring the result below 0.
    const Case cases[] = {
        {{}, "0"},
        {{{0, -4}, {25, -1}}, "0"},
        {{{3, 3}, {10, 9}, {11, -4}}, "9"},
        {{{25, 32767}}, "32767"},
    };
    for (const Case& c : cases) {
        wf::User u;
        for (auto [i, v] : c.values)
            u.values_147[i] = v;
        EXPECT_EQ(line(24, u), c.expected);
    }
}

TEST_F(CallinfoLines, DayNumberLines)
{
    wf::User u;
    u.day_208 = 142344;
    u.seconds_212 = 52200;
    u.day_200 = 142344;
    u.seconds_204 = 0;
    u.day_224 = -1;
    std::vector<std::string> l = lines(u);
    EXPECT_EQ(l[18], "09/22/89 14:30");
    EXPECT_EQ(l[21], "09/22/89");
    EXPECT_EQ(l[30], "00/00/00");

    u.day_224 = 131141;
    // The year is written as the full year less 1900, so 2001 becomes 101 and the field grows to
    // three digits.
    u.day_200 = 146525;   // a year after 1999 shows as its distance from 1900
    l = lines(u);
    EXPECT_EQ(l[30], "01/20/59");
    EXPECT_EQ(l[21], "03/04/101");
}

TEST_F(CallinfoLines, NumbersAreSignedAndUnpadded)
{
    // The values sit at or near the limits of their types, so a wrong width or a lost sign changes
    // the text. The byte of -128 must also come out as a number, not as a character.
    wf::User u;
    u.security = -1;
    u.minutes = 1440;
    u.files_today = -5;
    u.kbytes_today = 2000000000;
    u.count_234 = -32768;
    u.byte_199 = -128;
    u.uploads = 7;
    u.downloads = 32767;
    std::vector<std::string> l = lines(u);
    EXPECT_EQ(l[4], "-1");
    EXPECT_EQ(l[5], "1440");
    EXPECT_EQ(l[13], "-5");
    EXPECT_EQ(l[15], "2000000000");
    EXPECT_EQ(l[22], "-32768");
    EXPECT_EQ(l[23], "-128");
    EXPECT_EQ(l[25], "7");
    EXPECT_EQ(l[26], "32767");
}

TEST_F(CallinfoLines, TextsAreCutToTheirFields)
{
    wf::User u;
    u.name = "Sam Caller";
    // This text has 27 characters and its field holds 25, so the last two are lost.
    u.text_117 = "Likes archives of all kinds";
    u.text_42 = std::string(30, 'c');
    std::vector<std::string> l = lines(u);
    EXPECT_EQ(l[1], "Sam Caller");
    EXPECT_EQ(l[3], std::string(30, 'c'));
    EXPECT_EQ(l[12], "Likes archives of all kin");
}

TEST_F(CallinfoLines, ALineEndInATextStaysInItsLine)
{
    wf::User u;
    u.name = "Sam\r\nCaller";
    // Each control character becomes one blank, so CR LF in the name gives two. The literal is
    // split because 56 would otherwise be read as part of the hex escape.
    u.text_88 = "12\n34\x1a" "56";
    u.security = 20;
    std::vector<std::string> l = lines(u);
    EXPECT_EQ(l[1], "Sam  Caller");
    EXPECT_EQ(l[4], "20");
    EXPECT_EQ(l[17], "12 34 56");
}

TEST_F(CallinfoLines, TheConnection)
{
    wf::User u;
    line_ = {"38400", 5, 1, 1};
    std::vector<std::string> l = lines(u);
    EXPECT_EQ(l[2], "5");
    EXPECT_EQ(l[28], "LOCAL");
    EXPECT_EQ(l[29], "COM0");
    EXPECT_EQ(l[31], "38400");

    line_ = {"4800", 0, 0, 2};
    l = lines(u);
    EXPECT_EQ(l[2], "0");
    EXPECT_EQ(l[28], "REMOTE");
    EXPECT_EQ(l[29], "COM1");
    EXPECT_EQ(l[31], "4800");
}

TEST_F(CallinfoLines, TheClock)
{
    wf::User u;
    std::vector<std::string> l = lines(u, 983696820);   // 4 March 2001, 09:07 UTC
    EXPECT_EQ(l[10], "09:07");
    EXPECT_EQ(l[34], "03/04/101 09:07");
    // 09:07 is minute 547 and 14:32 is minute 872, so 547 - 872 + 1440 = 1115. The years between
    // the stamp and the clock play no part.
    EXPECT_EQ(caller_.minutes_on, 1115);   // 14:32 yesterday
    EXPECT_EQ(l[9], "1115");
}

class CallinfoFile : public WildcatDir {
protected:
    bool write()
    {
        // A zeroed record gives empty texts and zero numbers, which the checks on the start of the
        // file rely on.
        UserFileRecord record{};
        capture();
        bool ok = write_callinfo(line_, caller_, record, 0);
        out_ = console();
        return ok;
    }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        // The order of a directory listing is unspecified, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    LineInfo line_{"2400", 0, 0, 2};
    CallerInfo caller_{"SAM CALLER", "14:32 09/22/89", 17, 0, 20, 500};
    std::vector<std::string> out_;
};

TEST_F(CallinfoFile, ReplacesTheOldFileUnderItsSpelling)
{
    clock_.set(622479900);
    // The old file is longer than the new text, so leftovers would remain if it were written over
    // without being cut. No line made from the empty record has a small x, which lets the last
    // check look for one.
    write_text("callinfo.bbs", std::string(5000, 'x'));
    ASSERT_TRUE(write());
    EXPECT_TRUE(out_.empty());
    // One entry means that the old spelling was kept and that no second or temporary file stayed
    // behind.
    EXPECT_EQ(entries(), std::vector<std::string>{"callinfo.bbs"});
    std::string text = read("callinfo.bbs");
    EXPECT_EQ(lines_of(text, "\r\n").size(), 36u);
    // An empty record: no name, speed code 0, no text, level 0, 0 minutes, MONO ...
    const std::string start = "\r\n0\r\n\r\n0\r\n0\r\nMONO\r\n";
    EXPECT_EQ(text.substr(0, start.size()), start);
    // ... and the clock, node byte 0 and the closing 0, with nothing after the last line end.
    const std::string end = "09/22/89 15:05\r\n0\r\n0\r\n";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    EXPECT_EQ(text.find('x'), std::string::npos);
}

TEST_F(CallinfoFile, CannotCreate)
{
    // A directory of that name can't be opened as a file for writing, so creation fails whatever
    // rights the tests run with.
    std::filesystem::create_directory(dir_ + "/CALLINFO.BBS");
    EXPECT_FALSE(write());
    EXPECT_EQ(out_, std::vector<std::string>{"Cannot create CALLINFO.BBS"});
    EXPECT_EQ(entries(), std::vector<std::string>{"CALLINFO.BBS"});
}

}  // namespace
