/*
 * Tests the search of the activity log from its end, first the reading of single lines backwards
 * and then the choice of the sign-on line that names the current caller. BackwardLines feeds raw
 * bytes to read_line_backwards and compares the lines in the order they come. CallerSearch writes
 * a log, runs find_caller_in_log, and looks at the details it fills in and the lines it prints.
 * Since reading runs backwards, whatever follows the sign-on in the file is met before it.
 */
#include "converter/activity_log.h"
#include "wildcat_dir.h"

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::converter;
using kestrova::converter_test::WildcatDir;

namespace {

class BackwardLines : public WildcatDir {
protected:
    // Makes exactly the given number of reads, even past the start of the file, where further
    // reads give empty lines.
    std::vector<std::string> lines(const std::string& bytes, int calls)
    {
        write_text("ACTIVITY.LOG", bytes);
        BackwardLog log;
        log.file = platform::InputFile("ACTIVITY.LOG");
        log.pos = log.file.size();
        std::vector<std::string> out;
        std::string line;
        for (int i = 0; i < calls; ++i) {
            // The same string goes into each read, so a read that left it untouched would show up
            // as a repeated line.
            read_line_backwards(log, line);
            out.push_back(line);
        }
        return out;
    }
};

// 250 characters, no two neighbours alike, so that a piece out of place shows.
std::string long_line()
{
    std::string s;
    for (int i = 0; i < 250; ++i)
        s += char('a' + i % 26);
    return s;
}

TEST_F(BackwardLines, GiveTheLinesFromTheLastToTheFirst)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> expected;
    };
    const std::string y101(101, 'y');
    const std::string x = long_line();
    // The number of expected lines is also the number of reads. The 250-character line is cut from
    // its end: 250 - 101 = 149 starts the first piece, 149 - 101 = 48 the second, and the 48
    // characters left are the third. The literals are split after \x1a because a following B would
    // be read as another hex digit.
    const Case cases[] = {
        {"CR LF: an empty line first, the first line, then empty lines",
         "A\r\nB\r\n", {"", "B", "A", "", ""}},
        {"LF alone ends a line too", "A\nB\n", {"B", "A", ""}},
        {"a bare CR ends a line", "A\rB\r\n", {"", "B", "A"}},
        {"a last line without a line end keeps its last character", "A\r\nBC", {"BC", "A", ""}},
        {"an end-of-file mark after the last line", "A\r\nB\r\n\x1a", {"", "B", "A"}},
        {"a Ctrl-Z drops the text after it", "A\r\n\x1a" "B\r\nC\r\n", {"", "C", "", "", "A", ""}},
        {"a line of 101 characters comes back whole", "A\r\n" + y101 + "\r\n", {"", y101, "A"}},
        {"a longer line in pieces of 101, the last piece first",
         "A\r\n" + x + "\r\n", {"", x.substr(149), x.substr(48, 101), x.substr(0, 48), "A"}},
        {"an empty file", "", {"", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines(c.bytes, int(c.expected.size())), c.expected) << c.what;
}

class CallerSearch : public WildcatDir {
protected:
    bool search(const std::vector<std::string>& log)
    {
        write_log(log);
        return search_written();
    }
    bool search_written()
    {
        // Both results start afresh, so that a value left by the case before can't pass for one
        // this search found.
        line_ = LineInfo{};
        caller_ = CallerInfo{};
        capture();
        bool found = find_caller_in_log(line_, caller_);
        out_ = console();
        return found;
    }
    LineInfo line_;
    CallerInfo caller_;
    std::vector<std::string> out_;
};

// The name starts at index 6, after "14:32 ", and the bracket stands at index 17, which leaves 10
// characters for "SAM CALLER" and one for the blank.
const std::string SAM = "14:32 SAM CALLER [Room 1] - 2400 baud 09-22-89";

TEST_F(CallerSearch, SignOnLineWithRecordNumberAfterIt)
{
    // John Doe's earlier sign-on must lose: read from the end, Sam's line comes first. The stamp
    // joins the time at the line's start to the date at its end, with the dashes turned into
    // slashes.
    ASSERT_TRUE(search({"14:01 JOHN DOE [Room 1] - 1200 baud 09-22-89", SAM, "14:33   Record Number: 17."}));
    EXPECT_EQ(caller_.name, "SAM CALLER");
    EXPECT_EQ(caller_.logon_stamp, "14:32 09/22/89");
    EXPECT_EQ(caller_.record_number, 17);
    EXPECT_EQ(line_.rate_text, "2400");
    EXPECT_EQ(line_.speed_code, 0);
    EXPECT_EQ(line_.is_local, 0);
    EXPECT_EQ(out_, std::vector<std::string>{"Found Record Number: 17"});
}

TEST_F(CallerSearch, RecordNumberNearestAfterTheSignOnWinsAndEveryOneIsReported)
{
    // Read backwards, 23 is reported first, then 17 replaces it, then the sign-on ends the search.
    // Number 5 lies before the sign-on, so it is neither used nor reported.
    ASSERT_TRUE(search({"14:02   Record Number: 5.", SAM, "14:33   Record Number: 17.", "14:40   Record Number: 23."}));
    EXPECT_EQ(caller_.record_number, 17);
    EXPECT_EQ(out_, (std::vector<std::string>{"Found Record Number: 23", "Found Record Number: 17"}));
}

TEST_F(CallerSearch, RecordNumberText)
{
    struct Case {
        const char* line;
        int16_t expected;
    };
    // Blanks before the number are skipped and the number ends at the first character that is not
    // a digit. Text without a number gives 0, not a failed search.
    const Case cases[] = {
        {"14:33   Record Number: 17.", 17},
        {"14:33   Record Number:   42 more.", 42},
        {"14:33   Record Number: -3.", -3},
        {"14:33   Record Number: 99999999999.", 32767},   // held to 16 bits
        {"14:33   Record Number: none.", 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(search({SAM, c.line})) << c.line;
        EXPECT_EQ(caller_.record_number, c.expected) << c.line;
    }
}

TEST_F(CallerSearch, ConnectRates)
{
    struct Case {
        const char* rate_part;
        const char* rate_text;
        int8_t speed_code;
        uint8_t is_local;
    };
    // Speed code 0 covers 2400 and the rates without a code of their own, so only the text tells
    // 4800 from 14400. The text for 300 keeps a leading blank, and a local caller counts as 38400.
    const Case cases[] = {
        {"300 baud", " 300", 1, 0},
        {"1200 baud", "1200", 2, 0},
        {"2400 baud", "2400", 0, 0},
        {"4800 baud", "4800", 0, 0},
        {"9600 baud", "9600", 3, 0},
        {"14400 baud", "14400", 0, 0},
        {"19200 baud", "19200", 4, 0},
        {"38400 baud", "38400", 5, 0},
        {"115200 baud", "115200", 0, 0},
        {"on locally", "38400", 5, 1},
        {"connected", "", 0, 0},
    };
    for (const Case& c : cases) {
        std::string sign_on = std::string("14:32 SAM CALLER [Room 1] - ") + c.rate_part + " 09-22-89";
        ASSERT_TRUE(search({sign_on})) << sign_on;
        EXPECT_EQ(line_.rate_text, c.rate_text) << sign_on;
        EXPECT_EQ(line_.speed_code, c.speed_code) << sign_on;
        EXPECT_EQ(line_.is_local, c.is_local) << sign_on;
    }
}

TEST_F(CallerSearch, NameRunsFromColumnSixToTheBlankBeforeTheBracket)
{
    struct Case {
        std::string sign_on;
        std::string name;
    };
    const std::string forty(40, 'N');
    // The length is the bracket's index less 6, less 1 for the blank. In "14:32 X[" the bracket is
    // at 7, so 7 - 6 - 1 = 0 and the X is lost. Without a bracket the rest of the line is taken,
    // and 36 characters is the most a name can have.
    const Case cases[] = {
        {SAM, "SAM CALLER"},
        {"14:32 SAM CALLER ] - 2400 baud 09-22-89", "SAM CALLER ] - 2400 baud 09-22-89"},   // no "["
        {"14:32 " + forty + " [Room 1] - 2400 baud 09-22-89", std::string(36, 'N')},
        {"14:32 X[Room 1] - 2400 baud 09-22-89", ""},
        {"14:[2 SAM] - 2400 baud 09-22-89", ""},   // a "[" before the name
    };
    for (const Case& c : cases) {
        // The search succeeds even when the name comes out empty; turning such a caller away is
        // left to the whole converter run.
        ASSERT_TRUE(search({c.sign_on})) << c.sign_on;
        EXPECT_EQ(caller_.name, c.name) << c.sign_on;
    }
}

TEST_F(CallerSearch, LinesThatAreNotTheSignOn)
{
    // A "Signed" line is passed over even with "] - " in it, and so are lines without the
    // time's colon or without "] - ".
    ASSERT_TRUE(search({SAM, "14:50 Signed off [Sam Caller] - 18 minutes 09-22-89", "14:51 X [Room 1] 2400 baud",
                        "1432 Y [Room 1] - 2400 baud 09-22-89"}));
    EXPECT_EQ(caller_.name, "SAM CALLER");
    // With no other line to fall back on, the "Signed" line still isn't taken and the search
    // fails.
    EXPECT_FALSE(search({"14:50 Signed off [Sam Caller] - 18 minutes 09-22-89"}));
}

TEST_F(CallerSearch, OnlyTheLast127LinesAreSearched)
{
    // The empty line after the last CR LF counts too: 125 lines after the sign-on make it
    // the 127th line read.
    for (int after : {125, 126}) {
        std::vector<std::string> log{"09:00 OLD CALLER [Room 1] - 1200 baud 09-22-89", SAM};
        // These lines have the time's colon but no "] - ", so they use up the count without
        // matching. With 126 of them the sign-on is the 128th line read, one too far.
        for (int i = 0; i < after; ++i)
            log.push_back("14:40 SAM CALLER read message " + std::to_string(i));
        bool found = search(log);
        EXPECT_EQ(found, after == 125) << after;
        if (found)
            EXPECT_EQ(caller_.name, "SAM CALLER");
        else
            EXPECT_TRUE(out_.empty());
    }
}

TEST_F(CallerSearch, AShortLogIsSearchedToItsFirstLine)
{
    // The sign-on has no line end before it here, and the log runs out long before 127 lines, so
    // the first line must still be handed over.
    ASSERT_TRUE(search({SAM, "14:33 x", "14:34 y"}));
    EXPECT_EQ(caller_.name, "SAM CALLER");
}

TEST_F(CallerSearch, LogEndingsWildCatAndLinuxWrite)
{
    for (const std::string& bytes : {SAM + "\r\n\x1a", SAM + "\n14:33   Record Number: 17.\n", SAM}) {
        // The search has to find the log under this lower-case spelling as well.
        write_text("activity.log", bytes);
        ASSERT_TRUE(search_written());
        // The date is the last thing on the sign-on line, so a line end or Ctrl-Z handled wrongly
        // would be likely to show in the stamp.
        EXPECT_EQ(caller_.logon_stamp, "14:32 09/22/89");
    }
    EXPECT_EQ(caller_.name, "SAM CALLER");
}

}  // namespace
