// The archive's description: which member it is, how its text is cut down to what the caller
// is shown, and that the member is unpacked once for as long as the archive is open.
#include "actions_fixture.h"

#include "viewer/description.h"
#include "viewer/download.h"
#include "viewer/marked.h"

namespace kestrova::testing {
namespace {

// The view is built from pointer and size, so a NUL inside the text reaches description_lines like
// every other byte; a conversion through a C string would stop there.
std::vector<std::string> lines_of(const std::string& text)
{
    return description_lines({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Each row goes through description_lines alone, with no archive or screen. The tab row shows how
// columns are counted: "ab" fills two columns, the first tab moves to column 8 for "c", the next
// two to 16 and 24, and "d" follows there. With 42 letters the tab leads to column 48, past the
// cut at 45, so "y" is lost and the blanks left at the end are trimmed.
TEST(DescriptionLines, TheTextIsCutToWhatTheConventionAllows)
{
    using Lines = std::vector<std::string>;
    struct Case {
        const char* what;
        // A std::string and not a C string, because one row holds a NUL and gives its length of 7
        // by hand. Some literals are split in two so that a hex escape does not swallow a
        // following letter or digit that is itself a hex digit.
        std::string text;
        Lines shown;
    } cases[] = {
        {"line ends of every kind", "one\r\ntwo\nthree\rfour", {"one", "two", "three", "four"}},
        {"a line cut at 45 characters", std::string(50, 'x') + "\r\n", {std::string(45, 'x')}},
        {"blanks at the cut go too", std::string(44, 'x') + "  yy", {std::string(44, 'x')}},
        {"ten lines at most", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"blank lines inside stay, at the end go", "a\r\n\r\n \r\nb\r\n\r\n  \r\n", {"a", "", "", "b"}},
        {"nothing but blanks", " \r\n\t\r\n", {}},
        {"colour codes are left out", "\x1b[1;33mgold\x1b[0m and \x1b[5mblink", {"gold and blink"}},
        {"a title and other strings", "a\x1b]0;title\x07" "b\x1bPdcs\x1b\\c\x1b" "7d", {"abcd"}},
        {"a sequence cut by its line's end", "x\x1b[12\r\ny\x1b", {"x", "y"}},
        {"control bytes and DEL", std::string("b\x07" "e\x00l\x7fl", 7), {"bell"}},
        {"a tab to the next column of eight", "ab\tc\t\td", {"ab      c               d"}},
        {"a tab past the last column", std::string(42, 'x') + "\ty", {std::string(42, 'x')}},
        {"code page 437 letters stay", "caf\x82 \xcd\xcd", {"caf\x82 \xcd\xcd"}},
        {"the text ends at Ctrl-Z", "shown\r\n\x1aSAUCE00 not shown\r\n", {"shown"}},
        {"escapes do not count as columns", "\x1b[31m" + std::string(45, 'r') + "\x1b[0m", {std::string(45, 'r')}},
    };
    // The row's label is added to a failure, since the loop reports the same source line for all
    // rows.
    for (const Case& c : cases)
        EXPECT_EQ(lines_of(c.text), c.shown) << c.what;
}

class DescriptionTest : public ActionsTest {
protected:
    // Show the description after a listing that counted lines member lines.
    std::string show(int16_t lines = 0)
    {
        // The lines already counted are passed on, so that a description starting low on the page
        // pages at the right place.
        show_description("demo.zip", catalogue, temp_dir, lines);
        return sent();
    }
};

// The rows cover the choice by name alone: letter case is ignored, a directory in front
// disqualifies with either slash, and the whole name must match, not its beginning or end. Where
// both kinds are present the DIZ wins even though the SDI comes first in the catalogue.
TEST_F(DescriptionTest, TheMemberIsATopLevelDizOrSdiInAnyLetterCase)
{
    struct Case {
        std::vector<std::string> names;
        const char* described_by;   // nullptr: none
    } cases[] = {
        {{"README.TXT", "File_Id.Diz"}, "File_Id.Diz"},
        {{"desc.sdi", "README.TXT"}, "desc.sdi"},
        {{"DESC.SDI", "FILE_ID.DIZ"}, "FILE_ID.DIZ"},   // the DIZ first
        {{"docs/FILE_ID.DIZ", "docs\\DESC.SDI"}, nullptr},
        {{"FILE_ID.DIZ.BAK", "MY_FILE_ID.DIZ"}, nullptr},
    };
    for (const Case& c : cases) {
        set_catalogue(4, c.names);
        const Member* m = description_member(catalogue);
        // The null test in the second branch comes before the name is compared, so a description
        // that is not found fails the check instead of crashing the test.
        if (c.described_by == nullptr)
            EXPECT_EQ(m, nullptr) << c.names[0];
        else
            EXPECT_TRUE(m != nullptr && m->stored_name == c.described_by) << c.names[0];
    }
}

TEST_F(DescriptionTest, ItIsShownUnderItsHeadingAndUnpackedOnceForEveryLaterUse)
{
    // The description is put second so that the number kept for it, 2, can't be mistaken for a
    // default or for the first member.
    set_catalogue(4, {"README.TXT", "FILE_ID.DIZ"});
    extract_as("Best \x1b[1mtool\x1b[0m ever\r\n\r\nVersion 2\r\n");
    // Text lines are indented by two blanks under the heading, but the blank line inside stays
    // quite empty. The colour codes around "tool" are gone here, while the bytes kept for later
    // still hold them.
    EXPECT_EQ(show(), "\r\n  Description (file_id.diz)\r\n  Best tool ever\r\n\r\n  Version 2\r\n");
    ASSERT_EQ(programs.calls.size(), 1u);
    EXPECT_TRUE(entries(temp_dir).empty());
    EXPECT_EQ(catalogue.description_number, 2);

    // Read, downloaded and marked, it is written from what was kept: no archiver again.
    // The transfer program, too, gets the member's own bytes.
    std::vector<std::string> sent_files;
    // This handler replaces the one that extracts and writes no member, so from here on the file
    // can only come from what was kept when the description was shown.
    programs.on_run = [&](const ProgramCall& c) {
        sent_files.push_back(read_file(as_found_by(c, c.argv.back())));
        return 0;
    };
    caller_answers({{"[A]bort? ", "z"}});
    read_member("demo.zip", catalogue, "file_id.diz", temp_dir);
    EXPECT_NE(sent().find("Extracting [File_id.diz] ...\r\n\r\nBest "), std::string::npos);
    download_member("demo.zip", catalogue, catalogue.member(2), temp_dir);
    // The calls are not cleared in between: one is the extraction made for showing, the other the
    // transfer.
    ASSERT_EQ(programs.calls.size(), 2u);   // the transfer program alone
    EXPECT_EQ(programs.calls[1].argv[0], "dsz");
    EXPECT_EQ(sent_files, std::vector<std::string>{"Best \x1b[1mtool\x1b[0m ever\r\n\r\nVersion 2\r\n"});
    EXPECT_TRUE(entries(temp_dir).empty());
    EXPECT_EQ(log_text(), "  * Displayed [" + temp_dir + "file_id.diz]\r\n  * Downloaded [" + temp_dir +
                              "file_id.diz]\r\n");
}

// The size limit is checked twice. A listed size one byte over it is refused before the archiver
// runs, hence 0 runs; a listed 100 bytes that unpack to one byte over is found out only
// afterwards, hence 1 run. In both cases nothing is shown and nothing stays in the work directory.
TEST_F(DescriptionTest, NothingIsShownWhenThereIsNoDescriptionToShow)
{
    struct Case {
        const char* what;
        std::vector<std::string> names;
        int64_t size;
        // Empty means that the archiver runs but makes no file, which is not the same as a file of
        // blank lines.
        std::string content;    // what the archiver writes
        size_t archiver_runs;
    } cases[] = {
        {"no description", {"README.TXT"}, 100, "text\r\n", 0},
        {"listed too large to be one", {"FILE_ID.DIZ"}, DESCRIPTION_MAX_BYTES + 1, "text\r\n", 0},
        {"unpacked larger than one may be", {"FILE_ID.DIZ"}, 100, std::string(DESCRIPTION_MAX_BYTES + 1, 'x'), 1},
        {"blank lines only", {"FILE_ID.DIZ"}, 100, "\r\n   \r\n", 1},
        {"the archiver leaves nothing", {"FILE_ID.DIZ"}, 100, "", 1},
    };
    for (const Case& c : cases) {
        set_catalogue(4, c.names);
        catalogue.members[0].size = c.size;
        programs.calls.clear();
        programs.on_run = [&c](const ProgramCall& call) {
            if (!c.content.empty())
                write_file(extraction_target(call), c.content);
            return 0;
        };
        EXPECT_EQ(show(), "") << c.what;
        // The count tells a refusal made before the extraction from one made after it; the empty
        // output alone would not.
        EXPECT_EQ(programs.calls.size(), c.archiver_runs) << c.what;
        EXPECT_TRUE(entries(temp_dir).empty()) << c.what;
    }
    // An encrypted description is never unpacked.
    set_catalogue(4, {"FILE_ID.DIZ"});
    catalogue.members[0].encrypted = true;
    programs.calls.clear();
    EXPECT_EQ(show(), "");
    EXPECT_TRUE(programs.calls.empty());
}

TEST_F(DescriptionTest, ItPagesOnWithTheListingAndAStopEndsIt)
{
    set_catalogue(4, {"FILE_ID.DIZ"});
    extract_as("one\r\ntwo\r\nthree\r\n");
    std::string answers = "n";
    answer_more_prompts(console, port, answers);
    // 22 member lines before it: the More prompt comes before its second line.
    std::string out = show(22);
    // Were the prompt missing, find would give npos and substr the whole text, so the comparison
    // would fail on the extra lines.
    EXPECT_EQ(out.substr(0, out.find("More")), "\r\n  Description (file_id.diz)\r\n  one\r\n");
    EXPECT_EQ(out.find("two"), std::string::npos);
    // The helper takes the answers by reference and uses them up, so an empty string proves that
    // the prompt came and was answered.
    EXPECT_TRUE(answers.empty());
}

}  // namespace
}  // namespace kestrova::testing
