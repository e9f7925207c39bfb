/*
 * Drives the status fields of rows 24 and 25 through status_clear and status_set, then reads text,
 * colours and cursor back from the fixture's screen model. Values set in one call stay while later
 * calls add or replace others, so a case has to start with status_clear to be free of the one
 * before.
 */
#include "kit/status_line.h"

#include "kit_fixture.h"

using namespace kestrova;
using kestrova::testing::KitTest;

using StatusLines = KitTest;

namespace {

// An all-blank row gives an empty string: find_last_not_of returns npos, and adding 1 wraps it to
// 0.
std::string trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

}  // namespace

TEST_F(StatusLines, LabelsRunOnAfterTheValuesBeforeThem)
{
    scr_clear(14);
    // A cursor position away from both status rows, which must be unchanged after the updates.
    scr_gotoxy(7, 3);
    status_clear();
    status_set({{StatusField::version, "3.4"}, {StatusField::port, "Com10"}, {StatusField::mode, "Remote"},
                {StatusField::video, "Ansi"}});
    status_set({{StatusField::file, "*"}, {StatusField::temp_dir, "/var/tmp/"}});
    // Extractor- shows although it has no value yet.
    EXPECT_EQ(trimmed(screen.row_text(24)), "Kestrova 3.4  Port-Com10  Mode-Remote  Video-Ansi  Extractor-");
    EXPECT_EQ(trimmed(screen.row_text(25)), "File-*  TmpDir-/var/tmp/");
    struct Cell {
        int col, row;
        uint8_t attribute;
    } cells[] = {
        {1, 24, 0x5E},  {12, 24, 0x5E},   // "Kestrova 3.4"
        {20, 24, 0x1E}, {24, 24, 0x1E},   // "Com10"
        {25, 24, 0x5E},                   // "  Mode-", one column on for the longer port
        {6, 25, 0x1E},  {7, 25, 0x5E},    // "*", then "  TmpDir-"
        {80, 25, 0x5E}, {80, 24, 0x5E},   // blanks in the label colour
    };
    for (const Cell& c : cells)
        EXPECT_EQ(screen.cell(c.col, c.row).attribute, c.attribute) << c.col << "," << c.row;
    EXPECT_EQ(screen.cursor_col(), 7);
    EXPECT_EQ(screen.cursor_row(), 3);
    // The status rows are local: nothing of them may go out to the caller.
    EXPECT_EQ(sent(), "");
}

// Each field takes the place of what it showed before, however long that was.
TEST_F(StatusLines, AValueLeavesNothingOfALongerOneBehind)
{
    struct Case {
        StatusField field;
        const char* longer;
        const char* shorter;
        int row, col;
        const char* shown;   // the row from col on
    } cases[] = {
        {StatusField::extractor, "Pkunzip", "Zoo", 24, 66, "Zoo"},
        {StatusField::minutes_left, "-32768", "5", 24, 75, "5"},
        {StatusField::file, "/var/files/long-name.zip", "a.zip", 25, 1, "File-a.zip  TmpDir-/w/"},
    };
    for (const Case& c : cases) {
        status_clear();
        status_set(StatusField::temp_dir, "/w/");
        status_set(c.field, c.longer);
        status_set(c.field, c.shorter);
        EXPECT_EQ(trimmed(screen.row_text(c.row)), std::string(size_t(c.col - 1), ' ') + c.shown) << c.longer;
    }
}

TEST_F(StatusLines, TheCallersNameEndsAtColumn78)
{
    struct Case {
        std::string name;
        // The label starts at 74 minus the name's length, but not before column 1: "Sam Caller"
        // has 10 characters, so User- takes 64 to 68 and the name 69 to 78.
        int label_col;
    } cases[] = {
        {"Sam Caller", 64},
        {"A", 73},
        {std::string(73, 'n'), 1},
        {std::string(90, 'n'), 1},   // longer than the row: from column 1 on, cut at column 80
    };
    for (const Case& c : cases) {
        status_clear();
        status_set({{StatusField::file, "x.zip"}, {StatusField::temp_dir, "/w/"}});
        status_set(StatusField::user, c.name);
        std::string row = screen.row_text(25);
        EXPECT_EQ(row.substr(size_t(c.label_col - 1), 5), "User-") << c.name;
        // The label's dash is 4 columns on and the name's first character 5, so these two cells
        // show where the colour changes.
        EXPECT_EQ(screen.cell(c.label_col + 4, 25).attribute, 0x5E) << c.name;
        EXPECT_EQ(screen.cell(c.label_col + 5, 25).attribute, 0x1E) << c.name;
        // With the label at column 1, User- has replaced the file text, so there is nothing before
        // it to compare.
        if (c.label_col > 1) {
            EXPECT_EQ(trimmed(row).size(), 78u) << c.name;
            EXPECT_EQ(trimmed(row.substr(0, size_t(c.label_col - 1))), "File-x.zip  TmpDir-/w/") << c.name;
        }
    }
}
