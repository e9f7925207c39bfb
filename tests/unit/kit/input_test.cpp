#include "kit/input.h"

#include "kit/terminal.h"
#include "kit_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <unistd.h>

using namespace kestrova;
using kestrova::testing::DoorEnded;
using kestrova::testing::KitTest;

namespace {

const std::string MORE = "\x1b[33;1mMore - \x1b[32;1m[\x1b[37;1mY\x1b[32;1m]\x1b[33;1mes, "
                         "\x1b[32;1m[\x1b[37;1mN\x1b[32;1m]\x1b[33;1mo, "
                         "\x1b[32;1m[\x1b[37;1mC\x1b[32;1m]\x1b[33;1montinuous? ";
const std::string CLEAR = "\x1b[34D\x1b[K";

std::string numbered_lines(int n, bool final_newline = true)
{
    std::string s;
    for (int i = 1; i <= n; ++i)
        s += "line " + std::to_string(i) + (i < n || final_newline ? "\n" : "");
    return s;
}

class TextFile : public KitTest {
protected:
    void TearDown() override
    {
        if (!path_.empty())
            std::filesystem::remove(path_);
        KitTest::TearDown();
    }
    const char* write(const std::string& text)
    {
        char tmpl[] = "/tmp/kestrova-text-XXXXXX";
        int fd = ::mkstemp(tmpl);
        ::close(fd);
        path_ = tmpl;
        std::ofstream(path_, std::ios::binary) << text;
        return path_.c_str();
    }
    // The caller's bytes for lines first..last of numbered_lines, in cyan.
    static std::string shown(int first, int last, bool cyan_first = true)
    {
        std::string s = cyan_first ? "\x1b[36;1m" : "";
        for (int i = first; i <= last; ++i)
            s += "line " + std::to_string(i) + "\r\n";
        return s;
    }
    // The caller answers each More prompt, in turn, with the next of keys.
    void answer_prompts_with(const std::string& keys)
    {
        answers_ = keys;
        kestrova::testing::answer_more_prompts(console, port, answers_);
    }
    std::string path_;
    std::string answers_;
};

}  // namespace

using LineInput = KitTest;

TEST_F(LineInput, ReadsToReturnWithGreenEcho)
{
    port.type("ab c\r");
    char buf[20];
    EXPECT_EQ(term_gets(buf, 13), 4);
    EXPECT_STREQ(buf, "ab c");
    EXPECT_EQ(sent(), "\x1b[32;1mab c");   // Return is neither stored nor echoed
}

TEST_F(LineInput, EndsAtTheMaximumWithoutReturn)
{
    port.type("abcdefghijklmnop");
    char buf[20];
    EXPECT_EQ(term_gets(buf, 13), 13);
    EXPECT_STREQ(buf, "abcdefghijklm");
    port.type("y");
    EXPECT_EQ(term_gets(buf, 1), 1);
    EXPECT_STREQ(buf, "n");   // the rest of the typed line comes first
}

TEST_F(LineInput, BackspaceAndControlKeys)
{
    // Backspace (or DEL, the Backspace key of most terminals) on an empty line sends
    // nothing; tab, escape, Ctrl-A, a frame character (201) and a telnet command (255) are
    // neither stored nor echoed. A letter of code page 437 (an e acute, 130) is part of the
    // name.
    port.type(std::string("\b\t\x1b\x7f\x01\xc9\xff" "ab\bc\x82\r", 14));
    char buf[20];
    EXPECT_EQ(term_gets(buf, 13), 3);
    EXPECT_STREQ(buf, "ac\x82");
    EXPECT_EQ(sent(), "\x1b[32;1mab\b \bc\x82");
    port.type("xy\x7fz\r");
    EXPECT_EQ(term_gets(buf, 13), 2);
    EXPECT_STREQ(buf, "xz");
    EXPECT_EQ(sent(), "xy\b \bz");
}

TEST_F(LineInput, AFloodOfKeysIsDroppedThroughItsReturnWithTheLineItCameInto)
{
    const std::string flood(3000, 'x');
    struct Case {
        const char* what;
        std::vector<std::string> sends;   // each arrives once the one before has been read
        int max;
        std::string line;
        std::string echo;
    };
    const Case cases[] = {
        {"a flood, then a line", {flood + "\r", "ok\r"}, 48, "ok", "ok"},
        {"a flood and a line in one send", {flood + "\rok\r"}, 48, "ok", "ok"},
        {"a flood into a line being typed", {"ab", flood + "\r", "cd\r"}, 48, "cd", "ab\b \b\b \bcd"},
        {"a long paste is no flood", {std::string(1000, 'p') + "\r"}, 13, std::string(13, 'p'), std::string(13, 'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        com_flush();
        size_t next = 0;
        console.on_idle = [&] {
            if (port.input.empty() && next < c.sends.size())
                port.type(c.sends[next++]);
        };
        char buf[64];
        EXPECT_EQ(term_gets(buf, c.max), int(c.line.size()));
        EXPECT_EQ(std::string(buf), c.line);
        std::string echo = sent();
        const std::string green = "\x1b[32;1m";   // sent with the first line only
        if (echo.compare(0, green.size(), green) == 0)
            echo.erase(0, green.size());
        EXPECT_EQ(echo, c.echo);
        console.on_idle = nullptr;
    }
}

TEST_F(LineInput, KeysThatComeOneByOneAreNeverAFloodHoweverManyComeWithoutAReturn)
{
    uint64_t floods = com_floods();
    for (int i = 0; i < 3000; ++i) {   // a More prompt answered page after page
        port.type("y");
        ASSERT_EQ(term_getkey(), 'y') << i;
    }
    EXPECT_EQ(com_floods(), floods);
}

TEST_F(LineInput, LocalKeyComesBeforeTheCallersByte)
{
    console.type("L");
    port.type("R");
    EXPECT_EQ(term_getkey(), 'L');
    EXPECT_EQ(term_getkey(), 'R');
    EXPECT_EQ(term_getkey(), 0);
    port.type(std::string(1, '\0'));
    EXPECT_EQ(term_getkey(), 0);   // a received NUL is no key
}

TEST_F(LineInput, InactivityEndsTheDoorAfter180Seconds)
{
    int64_t start = clock.now();
    console.on_idle = [&] { clock.advance(1); };
    port.type("ab");   // typing does not renew the limit
    char buf[20];
    try {
        term_gets(buf, 13);
        FAIL() << "term_gets returned";
    } catch (const DoorEnded& e) {
        EXPECT_EQ(e.code, 3);
    }
    EXPECT_GE(clock.now() - start, 180);
    EXPECT_LT(clock.now() - start, 183);
    EXPECT_EQ(sent(), "\x1b[32;1mab\x1b[31;1m\r\n\r\nKeyboard inactivity, returning to BBS\r\n");
    EXPECT_EQ(port.closes, 1);
}

TEST_F(LineInput, AClockThatGoesBackwardsNeverEndsTheDoor)
{
    int polls = 0;
    console.on_idle = [&] {
        clock.advance(-50);
        if (++polls == 20)
            port.type("\r");
    };
    char buf[4];
    EXPECT_EQ(term_gets(buf, 3), 0);
}

TEST_F(LineInput, CarrierLossEndsTheDoorWithCodeTwo)
{
    port.has_carrier = false;
    try {
        term_getkey();
        FAIL();
    } catch (const DoorEnded& e) {
        EXPECT_EQ(e.code, 2);
    }
    EXPECT_NE(console.take_shown().find("*** Loss of Carrier ***\r\n\r\n"), std::string::npos);
    EXPECT_EQ(sent(), "");
    g_session.local_mode = 1;   // a local door ignores the carrier
    EXPECT_EQ(term_getkey(), 0);
}

TEST_F(TextFile, PagingAtTwentyThreeLines)
{
    struct Case {
        int lines;
        bool final_newline;
        std::string keys;
        std::string expected;
    } cases[] = {
        {22, true, "", shown(1, 22)},
        {24, true, "Y", shown(1, 23) + MORE + CLEAR + shown(24, 24)},
        {23, true, "y", shown(1, 23) + MORE + CLEAR},
        {23, false, "", shown(1, 22) + "line 23"},   // no line feed after the last line
        {50, true, "C", shown(1, 23) + MORE + CLEAR + shown(24, 50)},
        {50, true, "N", shown(1, 23) + MORE + CLEAR},
        {50, true, "\r\r", shown(1, 23) + MORE + CLEAR + shown(24, 46) + MORE + CLEAR + shown(47, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, keys " + c.keys);
        term_reset_output_state();
        answer_prompts_with(c.keys);
        show_text_file(write(numbered_lines(c.lines, c.final_newline)));
        std::string got = sent();
        // The More prompt leaves the colour at 14, so the next line sends cyan again.
        std::string expected = c.expected;
        for (size_t at = 0; (at = expected.find(CLEAR + "line", at)) != std::string::npos;)
            expected.insert(at += CLEAR.size(), "\x1b[36;1m");
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(answers_.empty());
    }
}

TEST_F(TextFile, StopAndPauseKeys)
{
    for (char stop : {' ', '\x0b', '\x18', '\x01'}) {
        term_reset_output_state();
        std::string keys = "x";   // swallowed before line 1
        keys += stop;             // stops before line 2
        port.type(keys);
        show_text_file(write(numbered_lines(10)));
        EXPECT_EQ(sent(), shown(1, 1)) << int(stop);
    }
    term_reset_output_state();
    port.type("\x13q");   // Ctrl-S pauses until the next key, which is consumed
    show_text_file(write(numbered_lines(3)));
    EXPECT_EQ(sent(), shown(1, 3));
    EXPECT_TRUE(port.input.empty());
}

TEST_F(TextFile, LongLinesCrLfAndMissingFiles)
{
    show_text_file("/nonexistent/kestrova.hlp");
    EXPECT_EQ(sent(), "");
    // A line is read 127 characters at a time; it is shown on as many lines as the caller's
    // terminal needs, each one column narrower than the terminal.
    struct Case {
        std::optional<platform::TerminalSize> size;
        std::string shown;
    };
    const Case cases[] = {
        {platform::TerminalSize{132, 37}, std::string(127, 'x') + "xxx\r\n"},
        {std::nullopt, std::string(79, 'x') + "\r\n" + std::string(51, 'x') + "\r\n"},
    };
    for (const Case& c : cases) {
        port.size = c.size;
        term_reset_output_state();
        show_text_file(write("a\r\nb\r\n" + std::string(130, 'x') + "\n\x1a" "after the end mark\n"));
        EXPECT_EQ(sent(), "\x1b[36;1m" "a\r\nb\r\n" + c.shown);
    }
}

// Each line the caller's terminal shows counts for paging, the pieces of a wide line too,
// and a page fills the terminal's rows.
TEST_F(TextFile, APageIsTheTerminalsRowsAndAWideLineCountsAsTheLinesItTakes)
{
    struct Case {
        platform::TerminalSize size;
        std::string text;
        int lines_before_prompt;
    };
    const std::string wide = std::string(100, 'w') + "\n";
    const Case cases[] = {
        {{80, 25}, numbered_lines(30), 23},
        {{80, 24}, numbered_lines(30), 22},
        {{132, 37}, numbered_lines(40), 35},
        {{80, 25}, numbered_lines(20) + wide + wide + numbered_lines(5), 23},
        {{132, 25}, numbered_lines(20) + wide + wide + numbered_lines(5), 23},
    };
    for (const Case& c : cases) {
        port.size = c.size;
        term_reset_output_state();
        answer_prompts_with("N");
        show_text_file(write(c.text));
        std::string got = sent();
        size_t prompt = got.find(MORE);
        ASSERT_NE(prompt, std::string::npos) << c.size.columns << "x" << c.size.rows;
        int lines = 0;
        for (size_t at = got.find("\r\n"); at < prompt; at = got.find("\r\n", at + 2))
            ++lines;
        EXPECT_EQ(lines, c.lines_before_prompt) << c.size.columns << "x" << c.size.rows;
    }
}
