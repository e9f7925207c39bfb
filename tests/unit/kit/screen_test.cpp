#include "kit/terminal.h"

#include "kit_fixture.h"

using namespace kestrova;
using kestrova::testing::KitTest;

using LocalScreen = KitTest;

namespace {
std::string trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }
}  // namespace

TEST_F(LocalScreen, StatusRowsStayWhileTextScrolls)
{
    scr_clear(14);
    scr_gotoxy(1, 24);
    scr_put_status("Kestrova ", 0x5E);
    scr_put_status("3.4", 0x5E);
    scr_gotoxy(1, 25);
    scr_put_status("File-", 0x5E);
    scr_put_status("demo.zip", 0x1E);
    scr_gotoxy(1, 1);
    for (int i = 1; i <= 100; ++i)
        term_puts(("line " + std::to_string(i) + "\n").c_str(), 3);
    term_flush();   // lines that follow each other at once reach the model together
    EXPECT_EQ(trimmed(screen.row_text(24)), "Kestrova 3.4");
    EXPECT_EQ(trimmed(screen.row_text(25)), "File-demo.zip");
    EXPECT_EQ(screen.cell(1, 24).attribute, 0x5E);
    EXPECT_EQ(screen.cell(6, 25).attribute, 0x1E);
    EXPECT_EQ(trimmed(screen.row_text(22)), "line 100");
    EXPECT_EQ(trimmed(screen.row_text(1)), "line 79");
    EXPECT_EQ(screen.cursor_row(), 23);
    EXPECT_EQ(screen.cursor_col(), 1);
    EXPECT_EQ(screen.cell(1, 22).attribute, 0x0B);   // cyan, sent bold
    // None of it reached the caller.
    EXPECT_EQ(sent().find("Kestrova"), std::string::npos);
}

TEST_F(LocalScreen, LineFeedBelowTheTextAreaScrollsItBack)
{
    scr_gotoxy(1, 24);
    scr_put_status("STATUS", 0x1E);
    scr_gotoxy(1, 23);
    term_puts("last", 7);
    scr_gotoxy(1, 24);          // a line feed that left the cursor below row 23
    scr_line_feed(0x0E);
    EXPECT_EQ(screen.cursor_row(), 23);
    EXPECT_EQ(trimmed(screen.row_text(22)), "last");
    EXPECT_EQ(trimmed(screen.row_text(24)), "STATUS");
}

TEST_F(LocalScreen, PutStatusDoesNotWrapAndRestoresThePen)
{
    term_color(14);
    scr_gotoxy(75, 24);
    scr_put_status("0123456789", 0x1E);
    EXPECT_EQ(trimmed(screen.row_text(24)), std::string(74, ' ') + "012345");
    EXPECT_EQ(trimmed(screen.row_text(25)), "");
    EXPECT_EQ(screen.cursor_col(), 80);
    scr_gotoxy(1, 3);
    term_puts("x", 14);
    term_flush();   // the model is fed a line, or a wait, at a time
    EXPECT_EQ(screen.cell(1, 3).attribute, 0x0E);   // the caller's colour again
    int col, row;
    scr_wherexy(col, row);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(row, 3);
}

TEST_F(LocalScreen, SaveAndRestoreBringBackEveryCellAndTheCursor)
{
    scr_clear(14);
    scr_gotoxy(1, 24);
    scr_put_status("Status", 0x5E);
    scr_gotoxy(1, 5);
    term_puts("before", 3);
    scr_save();
    scr_gotoxy(1, 1);
    term_puts("an archiver wrote this\nand more\n", 7);
    scr_scroll(0, 0, 79, 24, 0, 0x07);
    scr_restore();
    EXPECT_EQ(trimmed(screen.row_text(5)), "before");
    EXPECT_EQ(trimmed(screen.row_text(1)), "");
    EXPECT_EQ(trimmed(screen.row_text(24)), "Status");
    EXPECT_EQ(screen.cell(1, 24).attribute, 0x5E);
    EXPECT_EQ(screen.cursor_col(), 7);
    EXPECT_EQ(screen.cursor_row(), 5);
}

TEST_F(LocalScreen, SnapshotsRejectDamagedData)
{
    std::vector<uint8_t> snap = screen.snapshot();
    EXPECT_FALSE(platform::ScreenModel::redraw_sequence(snap).empty());
    EXPECT_TRUE(platform::ScreenModel::redraw_sequence({}).empty());
    std::vector<uint8_t> cut(snap.begin(), snap.end() - 3);
    EXPECT_TRUE(platform::ScreenModel::redraw_sequence(cut).empty());
    std::vector<uint8_t> bad_pen = snap;
    bad_pen[bad_pen.size() - 2] = 'H';   // a pen that is no SGR sequence
    EXPECT_TRUE(platform::ScreenModel::redraw_sequence(bad_pen).empty());
}

// Bytes from files and names reach the model; a control sequence with more arguments than
// the terminal library holds must not bring the door down.
TEST_F(LocalScreen, ControlSequencesWithManyArgumentsAreHarmless)
{
    std::string csi8 = "\x9b", csi7 = "\x1b[";
    for (int i = 0; i < 40; ++i) {
        csi8 += "1;";
        csi7 += ":";
    }
    term_puts((csi8 + "m" + csi7 + "H" + "still here").c_str(), 3);
    term_flush();
    EXPECT_NE(screen.row_text(1).find("still here"), std::string::npos);
}

// The listing's rules, accented letters and the signs of 128 to 159 (0x9B is the cent sign,
// not the start of a control sequence) are each one cell. A save and restore keeps those from
// 160 on; the redraw shows 128 to 159 as blanks, which no terminal can take for a control.
TEST_F(LocalScreen, EveryCodePage437ByteIsACellOfItsOwn)
{
    const std::string letters = "\x80\x81\x9b" "2J", rules = "\xcd\xcd\xcd \xc4\xb3\xdb\xe1\xff";
    scr_clear(14);
    scr_gotoxy(1, 3);
    term_puts((letters + " " + rules).c_str(), 3);
    term_flush();
    EXPECT_EQ(trimmed(screen.row_text(3)), letters + " " + rules);
    scr_save();
    scr_scroll(0, 0, 79, 22, 0, 0x07);
    scr_restore();
    EXPECT_EQ(trimmed(screen.row_text(3)), "   2J " + rules);
}
