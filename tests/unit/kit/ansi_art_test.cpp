/*
 * Checks how ANSI art files are recognised, split from their SAUCE record and sent to a caller.
 * The first tests hand bytes or names straight to the parsing functions. The later ones write real
 * files into a temporary directory through the ArtFiles fixture and compare what the fake port
 * received, byte for byte. The builders at the top make records and comment blocks of exact size,
 * because the split depends on offsets counted back from the end of the file.
 */
#include "kit/ansi_art.h"

#include "kit/features.h"
#include "kit_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kestrova;
using kestrova::testing::KitTest;

namespace {

// A SAUCE record: "SAUCE00", blank texts, and the fields the door reads.
std::string sauce(uint8_t data_type, uint8_t file_type, uint16_t width, uint8_t comment_lines = 0,
                  uint8_t flags = 0)
{
    // The pieces add up to 128 bytes: 7 + 75 + 8 of text, 4 of file size, then the data type at
    // offset 94, the file type at 95, the width at 96, the comment count at 104, the flags at 105
    // and 22 bytes of filler. Changing one length shifts every field after it.
    std::string r = "SAUCE00" + std::string(35 + 20 + 20, ' ') + "20240101";
    // The explicit length keeps the two NULs, which would otherwise end the literal.
    r += std::string("\x2c\x01\0\0", 4);   // file size
    r += char(data_type);
    r += char(file_type);
    // The low byte goes first: a width of 300 (0x012C) is stored as 2C 01.
    r += char(width & 0xFF);
    r += char(width >> 8);
    r += std::string(6, '\0');
    r += char(comment_lines);
    r += char(flags);
    r += std::string(22, '\0');
    return r;
}

std::string comments(int lines)
{
    std::string block = "COMNT";
    // Each comment line is padded to 64 bytes: 8 for the word and its space, d digits, then 56 - d
    // blanks. Two lines with the 5-byte mark make 133 bytes.
    for (int i = 0; i < lines; ++i)
        block += "comment " + std::to_string(i) + std::string(64 - 9 - std::to_string(i).size() + 1, ' ');
    return block;
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

const std::string ART = "\x1b[1;31mAB\x1b[0m";

TEST(AnsiArt, SplitsTheArtFromItsSauceRecord)
{
    struct Case {
        const char* what;
        std::string file;
        std::string body;
        // A width of 0 falls back to 80, and 300 is held to 160. The width field counts only for
        // file types 0 to 2 of data type 1; the bitmap and RIP cases carry 640 and still give 80.
        int width;
        // Only the lowest flag bit turns this on, so flags of 6 leave it false.
        bool ice;
    } cases[] = {
        {"no record", ART + "\r\nCD", ART + "\r\nCD", 80, false},
        {"the end mark ends the art", ART + "\x1a" "CD", ART, 80, false},
        {"a record shorter than its size", "SAUCE00", "SAUCE00", 80, false},
        {"ANSI 132 wide", ART + "\x1a" + sauce(1, 1, 132), ART, 132, false},
        {"ASCII 100 wide", ART + "\x1a" + sauce(1, 0, 100), ART, 100, false},
        {"an animation 90 wide", ART + sauce(1, 2, 90), ART, 90, false},
        {"no width given", ART + "\x1a" + sauce(1, 1, 0), ART, 80, false},
        {"wider than the canvas", ART + "\x1a" + sauce(1, 1, 300), ART, 160, false},
        {"a bitmap's width is no text width", ART + "\x1a" + sauce(2, 0, 640), ART, 80, false},
        {"RIP graphics", ART + "\x1a" + sauce(1, 3, 640), ART, 80, false},
        {"iCE colours", ART + "\x1a" + sauce(1, 1, 80, 0, 1), ART, 80, true},
        {"other flags", ART + "\x1a" + sauce(1, 1, 80, 0, 6), ART, 80, false},
        {"binary text with iCE colours", ART + "\x1a" + sauce(5, 80, 0, 0, 1), ART, 80, true},
        {"a bitmap's flags", ART + "\x1a" + sauce(2, 0, 0, 0, 1), ART, 80, false},
        {"comments", ART + "\x1a" + comments(2) + sauce(1, 1, 80, 2), ART, 80, false},
        {"comments without an end mark", ART + comments(3) + sauce(1, 1, 80, 3), ART, 80, false},
        {"a comment count without its block", ART + std::string(200, 'x') + sauce(1, 1, 80, 2),
         ART + std::string(200, 'x'), 80, false},
    };
    for (const Case& c : cases) {
        ArtPiece piece = split_art(bytes(c.file));
        EXPECT_EQ(std::string(piece.body.begin(), piece.body.end()), c.body) << c.what;
        EXPECT_EQ(piece.width, c.width) << c.what;
        EXPECT_EQ(piece.ice_colours, c.ice) << c.what;
    }
}

TEST(AnsiArt, ArtByNameOrByColours)
{
    // Letter case is ignored and only the last extension counts, so "a.b.asc" passes while
    // "nfo.txt" below does not.
    for (const char* name : {"LOGO.ANS", "x.Ice", "readme.nfo", "FILE_ID.DIZ", "a.b.asc"})
        EXPECT_TRUE(has_art_name(name)) << name;
    for (const char* name : {"ANS", "x.ansi", "x.txt", "nfo.txt", "x.an"})
        EXPECT_FALSE(has_art_name(name)) << name;
    for (const char* text : {"\x1b[1;31m", "a\x1b[mb", "\x1b[2J\x1b[0;44m"})
        EXPECT_TRUE(holds_ansi_colour(bytes(text))) << text + 1;
    // Each text misses one part of a colour sequence: the final m, the escape, the bracket, or
    // parameters made of digits and semicolons alone.
    for (const char* text : {"\x1b[2J", "\x1b[1;31", "[31m", "\x1b" "1;31m", "\x1b[1;?31m"})
        EXPECT_FALSE(holds_ansi_colour(bytes(text))) << text;
}

class ArtFiles : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        ::unsetenv(WITHOUT_VARIABLE);
        char tmpl[] = "/tmp/kestrova-art-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    // The variable is cleared here too, since a test that sets it would otherwise switch art off
    // for later tests in the same process.
    void TearDown() override
    {
        ::unsetenv(WITHOUT_VARIABLE);
        std::filesystem::remove_all(dir_);
        KitTest::TearDown();
    }
    std::string write(const std::string& name, const std::string& content)
    {
        std::string path = dir_ + "/" + name;
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the path is handed back.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // What the caller gets for the art.
    std::string shown(const std::string& art)
    {
        show_art_file(write("SHOW.ANS", art).c_str());
        return sent();
    }
    std::string dir_;
};

// Before the first row the kit's colour cache is set to the prompt colour.
const std::string START = "\x1b[36;1m\x1b[33;1m";
// Bright yellow on black is the prompt colour again, restored before the line break. A blank row
// sends the line break alone.
const std::string ROW_END = "\x1b[0;93;40m\r\n";

TEST_F(ArtFiles, WhatIsShownAsArt)
{
    struct Case {
        const char* name;
        std::string content;
        bool art;
    } cases[] = {
        {"LOGO.ANS", "plain words", true},
        {"logo.nfo", ART, true},
        {"COLOURS.TXT", "words " + ART, true},
        {"PLAIN.TXT", "words \x1b[2J", false},
        {"BINARY.ANS", std::string("MZ\0\0", 4) + ART, false},
        {"SMALL.ANS", ART + "\x1a" + sauce(1, 1, 80), true},   // the record's NULs are no art
        {"LARGE.ANS", std::string(ART_MAX_BYTES + 1, 'x'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_art_file(c.name, write(c.name, c.content)), c.art) << c.name;
    // A fitting name is not enough when the file cannot be read.
    EXPECT_FALSE(is_art_file("MISSING.ANS", dir_ + "/MISSING.ANS"));
    ::setenv(WITHOUT_VARIABLE, "art", 1);
    EXPECT_FALSE(is_art_file("LOGO.ANS", write("LOGO.ANS", ART)));
}

TEST_F(ArtFiles, RowsGoOutInTheDoorsOwnColours)
{
    struct Case {
        const char* what;
        std::string art;
        // Rows are drawn from the finished canvas, not passed through. The move to row 3, column 5
        // becomes an empty row and four blanks before B, and the 80 e's fill their row so that f
        // lands on the next one, though only 79 are sent.
        std::string rows;
    } cases[] = {
        {"colours, a blank row, trailing blanks trimmed", "\x1b[1;31;44mAB\x1b[0m  \r\n\r\nC",
         "\x1b[0;91;44mAB" + ROW_END + "\r\n\x1b[0;37;40mC" + ROW_END},
        {"a blank with a background is sent", "A\x1b[42m \x1b[0m ",
         "\x1b[0;37;40mA\x1b[0;37;42m " + ROW_END},
        {"blink stays blink without iCE colours", "\x1b[5;31;44mX",
         "\x1b[0;31;44;5mX" + ROW_END},
        {"with iCE colours blink is a bright background", "\x1b[5;31;44mX\x1a" + sauce(1, 1, 80, 0, 1),
         "\x1b[0;31;104mX" + ROW_END},
        {"questions, titles and moves draw only the cells", "A\x1b[6n\x1b]0;x\x07\x1b[3;5HB\x1b[c",
         "\x1b[0;37;40mA" + ROW_END + "\r\n\x1b[0;37;40m    B" + ROW_END},
        {"art wider than the caller is cut", std::string(132, 'w') + "\x1a" + sauce(1, 1, 132),
         "\x1b[0;37;40m" + std::string(79, 'w') + ROW_END},
        {"an 80-column row is cut at 79", std::string(80, 'e') + "f",
         "\x1b[0;37;40m" + std::string(79, 'e') + ROW_END + "\x1b[0;37;40mf" + ROW_END},
    };
    // Resetting the output state before each case makes every output begin with START, whatever
    // colour the last case left.
    for (const Case& c : cases) {
        term_reset_output_state();
        EXPECT_EQ(shown(c.art), START + c.rows) << c.what;
    }
}

TEST_F(ArtFiles, APlainCallerGetsTheCharactersAlone)
{
    g_session.ansi_mode = 0;
    EXPECT_EQ(shown("\x1b[1;31mAB\x1b[0m   \r\n\x1b[3C\x1b[44mC\x1b[K\x1a" + sauce(1, 1, 120)),
              "AB\r\n   C\r\n");
    // The cut at 79 columns holds without colours as well.
    EXPECT_EQ(shown(std::string(100, 'p') + "\x1a" + sauce(1, 1, 100)), std::string(79, 'p') + "\r\n");
}

TEST_F(ArtFiles, PagedAsTextWithTheSameStopKeys)
{
    g_session.ansi_mode = 0;
    std::string art, first_page, rest;
    for (int i = 1; i <= 30; ++i) {
        art += "row " + std::to_string(i) + "\r\n";
        (i <= 23 ? first_page : rest) += "row " + std::to_string(i) + "\r\n";
    }
    // The prompt is 34 characters long, so 34 blanks between two carriage returns wipe it before
    // the next row.
    const std::string more = "More - [Y]es, [N]o, [C]ontinuous? \r" + std::string(34, ' ') + "\r";
    std::string answers = "Y";
    kestrova::testing::answer_more_prompts(console, port, answers);
    EXPECT_EQ(shown(art), first_page + more + rest);
    // The prompt hook set up above reads this same string, so the new answer takes effect without
    // installing it again.
    answers = "N";
    EXPECT_EQ(shown(art), first_page + more);
    // Each key stops the art after row 1, well before the first prompt at row 23.
    for (char stop : {' ', '\x0b', '\x18', '\x01'}) {
        port.type(std::string("x") + stop);   // x is swallowed before row 1, stop ends row 2
        EXPECT_EQ(shown(art), "row 1\r\n") << int(stop);
    }
}

}  // namespace
