#include "kit/text_filter.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrova;

namespace {

// A small text area, 10 columns by 3 rows, keeps the expected bytes short.
constexpr TextArea AREA{10, 3};

std::string filtered(bool ansi, int row, int col, const std::string& text)
{
    TextFilter filter(ansi, AREA, row, col);
    std::string out;
    filter.pass(text, out);
    return out;
}

std::string long_parameters()
{
    std::string s = "\x1b[";
    for (int i = 0; i < 20; ++i)
        s += "1;";
    return s + "m";
}

}  // namespace

TEST(TextFilter, PlainTextKeepsPrintableBytesAndTheFiveLineControls)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\x1b[2Jb", "a[2Jb"},
        {"\x1b]0;title\x07", "]0;title"},
        {"\x1b[6n\x1b[c", "[6n[c"},
        {std::string("\x00\x01\x07\x0b\x0e\x1b\x1f\x7f", 8), ""},
        {"\r\n\t\b\f", "\r\n\t\b\f"},
        {"Caf\x82 \x9b\xb0\xff", "Caf\x82 \x9b\xb0\xff"},   // code page 437 letters and signs
    };
    for (const Case& c : cases)
        EXPECT_EQ(filtered(false, 1, 1, c.in), c.out) << c.in;
}

TEST(TextFilter, AnsiPassesColourAndMovesWithinTheTextArea)
{
    struct Case {
        int row, col;   // where the cursor is at the start
        std::string in, out;
    } cases[] = {
        {1, 1, "\x1b[1;31mred\x1b[0m\x1b[m", "\x1b[1;31mred\x1b[0m\x1b[m"},
        {1, 1, "\x1b[99;200H", "\x1b[3;10H"},
        {2, 5, "\x1b[H\x1b[0;0f", "\x1b[1;1H\x1b[1;1H"},
        {1, 1, "\x1b[50B", "\x1b[2B"},
        {3, 1, "\x1b[B", ""},   // already on the last row
        {3, 1, "\x1b[9A", "\x1b[2A"},
        {1, 1, "\x1b[A", ""},
        {1, 1, "\x1b[99C", "\x1b[9C"},
        {1, 1, "ab\x1b[99D", "ab\x1b[2D"},
        // The cursor is followed through text: a line feed, a wrap past the last column,
        // a position, a tab.
        {1, 1, "x\n\x1b[9B", "x\n\x1b[1B"},
        {1, 1, "0123456789a\x1b[9B", "0123456789a\x1b[1B"},
        {1, 1, "\x1b[2;1H\x1b[9B", "\x1b[2;1H\x1b[1B"},
        {1, 1, "\t\x1b[9C", "\t\x1b[1C"},
        {1, 1, "\x1b[K\x1b[1K\x1b[2K\x1b[5K", "\x1b[0K\x1b[1K\x1b[2K"},
        {2, 4, "\x1b[2J", "\x1b[1;1H\x1b[2K\x1b[2;1H\x1b[2K\x1b[3;1H\x1b[2K\x1b[1;1H"},
        {2, 4, "\x1b[2J\x1b[9B", "\x1b[1;1H\x1b[2K\x1b[2;1H\x1b[2K\x1b[3;1H\x1b[2K\x1b[1;1H\x1b[2B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filtered(true, c.row, c.col, c.in), c.out) << c.in;
}

TEST(TextFilter, AnsiDropsEverySequenceThatIsNotColourOrAMove)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        // answers: cursor position, status, device attributes, identification, settings
        {"a\x1b[6nb\x1b[5n\x1b[c\x1b[0c\x1b[>c\x1bZ", "ab"},
        {"\x1bP$q m\x1b\\", ""},
        // titles and the other strings, ended by BEL or ST
        {"a\x1b]0;title\x07" "b\x1b]2;t\x1b\\c", "abc"},
        {"\x1b_apc\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\", ""},
        // modes, margins, erasing beyond the text area, a reset, keyboard remaps
        {"\x1b[?25l\x1b[4h\x1b[?1049h\x1b[2;23r\x1b[J\x1b[1J\x1b[3J\x1b" "c\x1b[65;66p\x1b[!p", ""},
        // character sets and the screen-filling alignment test
        {"\x1b(0q\x1b(B\x1b%G\x1b#8", "q"},
        // a private mark, a sub-parameter, an intermediate (scroll right), too long
        {"\x1b[?1;2m\x1b[38:5:1m\x1b[2 A" + long_parameters(), ""},
        // other control bytes
        {std::string("\x07\x00\x0e\x7f", 4), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filtered(true, 2, 5, c.in), c.out) << c.in;   // room to move every way
}

TEST(TextFilter, ASequenceGoesOutOnlyOnceItHasEnded)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\x1b[31\nX", "\nX"},                 // cut by a line end, which is text
        {"\x1b[3\x82", "\x82"},                // by a byte above 127
        {"\x1b[2\x1b[31m", "\x1b[31m"},        // by another sequence
        {"\x1b]0;never ended\nnext", "\nnext"},   // a string left open ends with its line
        {"abc\x1b", "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filtered(true, 1, 1, c.in), c.out) << c.in;

    // Cut between two reads of the file, it waits for its end.
    TextFilter filter(true, AREA, 1, 1);
    std::string out;
    filter.pass("x\x1b[3", out);
    EXPECT_EQ(out, "x");
    filter.pass("1mX\x1b]0;ti", out);
    filter.pass("tle\x07Y", out);
    EXPECT_EQ(out, "x\x1b[31mXY");
}

// With the caller's line room, no character goes past it: it starts a line of its own, and
// blanks past it (which would only wrap) are dropped. Colours take no room; returns, tabs and
// moves take the column where the caller's terminal would.
TEST(TextFilter, NoLineGoesPastTheCallersRoom)
{
    struct Case {
        int room;
        std::string in, out;
    } cases[] = {
        {5, "abcdefgh\n", "abcde\nfgh\n"},
        {5, "abcde   fg", "abcde\nfg"},
        {5, "abcde \t \n", "abcde\n"},
        {5, "ab\tcd", "ab\t\ncd"},
        {5, "abcde\rfghij", "abcde\rfghij"},
        {5, "\x1b[31mabcde\x1b[0mf", "\x1b[31mabcde\x1b[0m\nf"},
        {5, "abcd\x1b[1;1Hxyz", "abcd\x1b[1;1Hxyz"},
        {5, "abcde\x1b[2Dxyz", "abcde\x1b[2Dxy\nz"},
        {5, "abcde\x82", "abcde\n\x82"},
        {15, std::string(12, 'a'), std::string(12, 'a')},   // wider than the text area
        {0, std::string(12, 'a'), std::string(12, 'a')},
    };
    for (const Case& c : cases) {
        TextFilter filter(true, AREA, 1, 1, c.room);
        std::string out;
        filter.pass(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}
