#include "platform/art_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using kestrova::platform::ART_MAX_ROWS;
using kestrova::platform::ART_MODEL_MAX_ROWS;
using kestrova::platform::ArtCanvas;
using kestrova::platform::ArtCell;
using kestrova::platform::ArtRow;

namespace {

std::vector<ArtRow> play(int cols, const std::string& art)
{
    ArtCanvas canvas(cols);
    canvas.play({reinterpret_cast<const uint8_t*>(art.data()), art.size()});
    return canvas.rows();
}

// The characters of each row, without the blanks at its end.
std::vector<std::string> texts(const std::vector<ArtRow>& rows)
{
    std::vector<std::string> out;
    for (const ArtRow& row : rows) {
        std::string s;
        for (const ArtCell& c : row)
            s += char(c.ch);
        s.erase(s.find_last_not_of(' ') + 1);
        out.push_back(s);
    }
    return out;
}

std::string repeated(const std::string& piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

TEST(ArtCanvas, DrawsTheArtAsATerminalOfItsWidthWould)
{
    struct Case {
        const char* what;
        int cols;
        std::string art;
        std::vector<std::string> rows;
    } cases[] = {
        {"lines", 10, "AB\r\nCD", {"AB", "CD"}},
        {"cursor up, down, left, right and absolute", 10,
         "\x1b[3;5HX\x1b[2AY\x1b[1BZ\x1b[4DW\x1b[3CV\x1b[HT",
         {"T    Y", "   W  ZV", "    X"}},
        {"moves stop at the edges", 6, "\x1b[99CR\x1b[99DL\x1b[99AU", {"LU   R"}},
        {"a line longer than the width wraps", 10, "ABCDEFGHIJKL", {"ABCDEFGHIJ", "KL"}},
        {"a full row and its line end make one row", 10, "ABCDEFGHIJ\r\nK", {"ABCDEFGHIJ", "K"}},
        {"clearing the screen puts the cursor home", 10, "AAA\r\nBBB\x1b[2JC", {"C"}},
        {"CSI s and CSI u keep the cursor's place", 10, "AB\x1b[s\r\n\r\nCD\x1b[uX", {"ABX", "", "CD"}},
        {"questions, titles and device strings draw nothing", 10,
         "A\x1b[6n\x1b[c\x1b]0;title\x07\x1b]2;x\x1b\\\x1bPq#0;1;2\x1b\\B", {"AB"}},
        {"bytes above 127 are characters, each one cell", 10, "\xb0\xdb\x80\x9b" "2J!", {"\xb0\xdb\x80\x9b" "2J!"}},
        {"blank rows at the bottom are dropped", 10, "A\r\n\r\n   \r\n", {"A"}},
        {"a scrolling region is ignored", 10, "X\x1b[1;2r\r\n\r\n\r\nY", {"X", "", "", "Y"}},
        {"repeating the last character is ignored", 10, "A\x1b[70b", {"A"}},
        {"a sequence left open at the end does nothing", 10, "A\x1b[1;3", {"A"}},
        // An escape that another escape follows starts nothing of its own: after the sequence
        // it begins (here one that is dropped) and a line feed, text is text.
        {"an escape after an escape begins the sequence again", 10, "\x1b\x1b[??H\n[2;5HX", {"", "[2;5HX"}},
        {"and lets no sequence past the checks", 40, "\x1b\x1b[??H\n[" + std::string(30, ':') + "H",
         {"", "[" + std::string(30, ':') + "H"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(play(c.cols, c.art)), c.rows) << c.what;
}

TEST(ArtCanvas, ReadsColoursBackAsPcAttributes)
{
    struct Case {
        const char* what;
        std::string art;
        uint8_t colours;
        bool blink;
    } cases[] = {
        {"default", "A", 0x07, false},
        {"bold is bright", "\x1b[1mA", 0x0F, false},
        {"bright red on blue", "\x1b[1;31;44mA", 0x1C, false},
        {"blink", "\x1b[0;5;37;41mA", 0x47, true},
        {"bright colours by number", "\x1b[93;104mA", 0x9E, false},
        {"reverse swaps the colours", "\x1b[7;32mA", 0x20, false},
        {"reverse keeps the bright bit in place", "\x1b[1;7;34mA", 0x18, false},
        {"colours beyond the sixteen are the default", "\x1b[38;5;200;48;2;1;2;3mA", 0x07, false},
        {"reset", "\x1b[1;31;44m\x1b[mA", 0x07, false},
        {"a seventeenth parameter is dropped", "\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;31mA", 0x07, false},
    };
    for (const Case& c : cases) {
        std::vector<ArtRow> rows = play(10, c.art);
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(int(rows[0][0].colours), int(c.colours)) << c.what;
        EXPECT_EQ(rows[0][0].blink, c.blink) << c.what;
    }
    // An erased row with a background colour is no blank row.
    std::vector<ArtRow> rows = play(4, "A\r\n\x1b[44m\x1b[K");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(int(rows[1][3].colours), 0x17);
}

TEST(ArtCanvas, GrowsAsTallAsTheArtReachesWithoutScrolling)
{
    std::string lines;
    for (int i = 1; i <= 60; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    std::vector<std::string> rows = texts(play(80, lines));
    ASSERT_EQ(rows.size(), 60u);
    EXPECT_EQ(rows.front(), "line 1");
    EXPECT_EQ(rows.back(), "line 60");

    // An absolute row far down, and a move back up to the top afterwards.
    rows = texts(play(80, "\x1b[200;3HX\x1b[1;1HT\x1b[199BW"));
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_EQ(rows[0], "T");
    EXPECT_EQ(rows[199], " WX");

    // The rows the model grows by are blank, whatever colours the art draws in then.
    std::vector<ArtRow> coloured = play(10, "\x1b[44m" + repeated("x\r\n", 40));
    ASSERT_EQ(coloured.size(), 40u);
    EXPECT_EQ(int(coloured[35][0].colours), 0x17);
    EXPECT_EQ(int(coloured[35][5].colours), 0x07);

    // Wrapping down the rows of a narrow model.
    rows = texts(play(4, std::string(400, 'x') + "y"));
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows[100], "y");
}

TEST(ArtCanvas, ArtTallerThanTheModelKeepsEveryRowUpToTheLimit)
{
    std::string lines;
    int count = ART_MODEL_MAX_ROWS * 2 + 500;
    for (int i = 0; i < count; ++i)
        lines += std::to_string(i) + "\r\n";
    ArtCanvas canvas(20);
    canvas.play({reinterpret_cast<const uint8_t*>(lines.data()), lines.size()});
    EXPECT_EQ(canvas.model_rows(), ART_MODEL_MAX_ROWS);
    std::vector<std::string> rows = texts(canvas.rows());
    ASSERT_EQ(rows.size(), size_t(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(rows[size_t(i)], std::to_string(i));

    // Rows moving out of the model's top take nothing of the art's state with them: the
    // cursor stays in its column (a line feed alone moves it past the model's last row),
    // the pen keeps its colours, and the rows below are blank whatever the pen.
    std::vector<ArtRow> coloured =
        play(10, "\x1b[44m" + repeated("x\r\n", ART_MODEL_MAX_ROWS - 2) + "ab\ncd\r\n" + repeated("y\r\n", 60));
    rows = texts(coloured);
    ASSERT_EQ(rows.size(), size_t(ART_MODEL_MAX_ROWS + 60));
    EXPECT_EQ(rows[size_t(ART_MODEL_MAX_ROWS - 2)], "ab");
    EXPECT_EQ(rows[size_t(ART_MODEL_MAX_ROWS - 1)], "  cd");
    EXPECT_EQ(rows.back(), "y");
    const ArtRow& after = coloured[size_t(ART_MODEL_MAX_ROWS - 1)];
    EXPECT_EQ(int(after[0].colours), 0x07);
    EXPECT_EQ(int(after[2].colours), 0x17);
    EXPECT_EQ(int(coloured.back()[0].colours), 0x17);
    EXPECT_EQ(int(coloured.back()[5].colours), 0x07);

    // Past the limit the art is not played: the model's top row is not drawn over.
    rows = texts(play(4, repeated("z\r\n", int(ART_MAX_ROWS) + 300) + "\x1b[HTOP"));
    EXPECT_LE(rows.size(), ART_MAX_ROWS);
    EXPECT_GE(rows.size(), ART_MAX_ROWS - size_t(ART_MODEL_MAX_ROWS));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "TOP"), 0);
}

TEST(ArtCanvas, HostileCountsAndWholeScreenWorkEndSoon)
{
    // A move as far down as a number can say stops at the tallest model.
    EXPECT_EQ(play(80, "\x1b[99999999999999999999BX").size(), size_t(ART_MODEL_MAX_ROWS));
    // Clearing a tall model over and over stops the art before its end.
    std::vector<std::string> rows =
        texts(play(80, "\x1b[999;1H" + repeated("\x1b[2J", 5000) + "\x1b[999;1HZ"));
    EXPECT_TRUE(rows.empty());
    rows = texts(play(80, "\x1b[999;1H" + repeated("\x1b[9L", 5000) + "Z"));
    EXPECT_TRUE(rows.empty());
}

}  // namespace
