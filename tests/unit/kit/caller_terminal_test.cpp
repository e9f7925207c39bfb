// The caller's terminal: the size the door takes (the line's, a probe's, or 80 x 25), the
// one probe that asks the terminal its size and whether it speaks UTF-8, and what the start
// of a call learns from it.
#include "kit/caller_terminal.h"

#include "kit/devices.h"
#include "kit/port.h"
#include "kit_fixture.h"

#include <cstdlib>
#include <optional>
#include <string>

using namespace kestrova;
using namespace kestrova::testing;
using platform::TerminalSize;

namespace {

class CallerTerminal : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        ::unsetenv(TERMINAL_SIZE_VARIABLE);
    }
    void TearDown() override
    {
        ::unsetenv(TERMINAL_SIZE_VARIABLE);
        ::unsetenv(CHARSET_VARIABLE);
        KitTest::TearDown();
    }
    // The caller's terminal answers the probe's reports: the test character took it to
    // column after_character, and its far corner is at size.
    void terminal_answers(int after_character, TerminalSize size)
    {
        port.on_write = [this, after_character, size](const std::string& bytes) {
            if (bytes.find("\x1b[6n") == std::string::npos)
                return;
            port.type("\x1b[7;" + std::to_string(after_character) + "R");
            if (bytes.find("\x1b[999;999H") != std::string::npos)
                port.type("\x1b[" + std::to_string(size.rows) + ";" + std::to_string(size.columns) + "R");
        };
    }
    static constexpr int64_t SHORT_BOUND_MS = 30;
};

}  // namespace

TEST_F(CallerTerminal, TheSizeIsTheLinesElseTheProbesElse80By25)
{
    struct Case {
        std::optional<TerminalSize> line;
        const char* probed;   // the variable's value; nullptr for unset
        TerminalSize taken;
    };
    const Case cases[] = {
        {TerminalSize{132, 37}, "100x40", {132, 37}},
        {std::nullopt, "100x40", {100, 40}},
        {std::nullopt, "60x20", {80, 25}},
        {std::nullopt, "300x50", {80, 25}},
        {std::nullopt, "", {80, 25}},
        {std::nullopt, "wide", {80, 25}},
        {std::nullopt, nullptr, {80, 25}},
    };
    for (const Case& c : cases) {
        port.size = c.line;
        if (c.probed != nullptr)
            ::setenv(TERMINAL_SIZE_VARIABLE, c.probed, 1);
        else
            ::unsetenv(TERMINAL_SIZE_VARIABLE);
        EXPECT_EQ(caller_terminal_size(), c.taken) << (c.probed ? c.probed : "unset");
    }
    port.size = TerminalSize{132, 37};
    EXPECT_EQ(caller_line_room(), 131);
    EXPECT_EQ(caller_page_lines(), 35);
    port.size = TerminalSize{80, 24};
    EXPECT_EQ(caller_line_room(), 79);
    EXPECT_EQ(caller_page_lines(), 22);
}

TEST_F(CallerTerminal, OneProbeAsksWhatIsNotKnownAndPutsTheCursorBack)
{
    struct Case {
        bool ask_size, ask_charset;
        int after_character;   // 0: the terminal does not answer
        const char* sent;
        std::optional<TerminalSize> size;
        std::optional<Charset> charset;
    };
    const char* both = "\r\x1b[s\xe2\x8c\x82\x1b[6n\x1b[999;999H\x1b[6n\x1b[u\x1b[K";
    const Case cases[] = {
        {true, true, 2, both, TerminalSize{132, 37}, Charset::utf8},
        {true, true, 4, both, TerminalSize{132, 37}, Charset::cp437},
        {false, true, 2, "\r\x1b[s\xe2\x8c\x82\x1b[6n\x1b[u\x1b[K", std::nullopt, Charset::utf8},
        {true, false, 1, "\r\x1b[s\x1b[6n\x1b[999;999H\x1b[6n\x1b[u", TerminalSize{132, 37}, std::nullopt},
        {true, true, 0, both, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.after_character != 0)
            terminal_answers(c.after_character, {132, 37});
        else
            port.on_write = nullptr;
        port.type("ab");   // keys typed before and during the probe stay keys
        ProbeAnswer answer = probe_caller_terminal(c.ask_size, c.ask_charset, SHORT_BOUND_MS);
        EXPECT_EQ(answer.size, c.size) << c.after_character;
        EXPECT_EQ(answer.charset, c.charset) << c.after_character;
        // Back to the row the probe began on, and the test character erased, where the
        // terminal answered (a terminal without a saved cursor is put back too).
        std::string back = c.after_character == 0 ? "" : std::string("\x1b[7;1H") + (c.ask_charset ? "\x1b[K" : "");
        EXPECT_EQ(port.take_sent(), c.sent + back) << c.after_character;
        EXPECT_EQ(com_getc(), 'a');
        EXPECT_EQ(com_getc(), 'b');
        EXPECT_EQ(com_getc(), 0);
    }
}

TEST_F(CallerTerminal, TheStartOfACallProbesOnlyAnAnsiLineAndOnlyForWhatItLacks)
{
    struct Case {
        std::optional<Charset> given;
        uint8_t ansi_mode;
        std::optional<TerminalSize> line;
        bool probed;
        Charset speaks;
        const char* size_carried;
    };
    const Case cases[] = {
        {std::nullopt, 1, std::nullopt, true, Charset::utf8, "132x37"},
        {std::nullopt, 1, TerminalSize{100, 30}, true, Charset::utf8, ""},
        {Charset::cp437, 1, std::nullopt, true, Charset::cp437, "132x37"},
        {Charset::utf8, 1, TerminalSize{100, 30}, false, Charset::utf8, ""},
        {Charset::cp437, 1, TerminalSize{100, 30}, false, Charset::cp437, ""},
        {std::nullopt, 0, std::nullopt, false, Charset::cp437, ""},
        {Charset::utf8, 0, std::nullopt, false, Charset::utf8, ""},
    };
    for (const Case& c : cases) {
        g_session.ansi_mode = c.ansi_mode;
        port.size = c.line;
        terminal_answers(2, {132, 37});
        EXPECT_EQ(learn_caller_terminal(c.given, SHORT_BOUND_MS), c.speaks);
        EXPECT_EQ(port.take_sent().find("\x1b[6n") != std::string::npos, c.probed);
        // The later programs of the call find what was learned.
        EXPECT_STREQ(std::getenv(TERMINAL_SIZE_VARIABLE), c.size_carried);
        EXPECT_EQ(charset_from_environment(), c.speaks);
        EXPECT_EQ(dynamic_cast<Utf8Port*>(kit_devices().port) != nullptr, c.speaks == Charset::utf8);
        kit_use_charset(Charset::cp437);
    }
    // The operator at the console is asked nothing.
    g_session.local_mode = 1;
    g_session.ansi_mode = 1;
    EXPECT_EQ(learn_caller_terminal(std::nullopt, SHORT_BOUND_MS), Charset::cp437);
    EXPECT_EQ(port.take_sent(), "");
}

// The answer of a terminal slower than the probe's bound changes nothing, and reaches no
// prompt as keys.
TEST_F(CallerTerminal, AReportThatComesLateIsNoKeyAndNoAnswer)
{
    g_session.ansi_mode = 1;
    EXPECT_EQ(learn_caller_terminal(std::nullopt, SHORT_BOUND_MS), Charset::cp437);
    EXPECT_EQ(caller_terminal_size(), (TerminalSize{80, 25}));
    port.type("\x1b[7;2R\x1b[37;132Rn");
    EXPECT_EQ(com_getc(), 'n');
    EXPECT_EQ(caller_terminal_size(), (TerminalSize{80, 25}));
}

namespace {

// A line that learns the window size from what it reads, as a telnet line does from NAWS.
class TellingPort : public FakePort {
public:
    size_t read_waiting(uint8_t* buf, size_t max) override
    {
        if (!input.empty())
            size = TerminalSize{132, 37};
        return FakePort::read_waiting(buf, max);
    }
};

}  // namespace

// A window size that waits on the line, unread, counts: the size is taken after what waits
// is read, and the keys read with it stay keys.
TEST_F(CallerTerminal, AWindowSizeWaitingOnTheLineCountsBeforeItIsRead)
{
    TellingPort telling;
    com_close();
    kit_use(&telling, &console, &screen);
    com_open(1, 0);
    telling.type("x");
    EXPECT_EQ(caller_terminal_size(), (TerminalSize{132, 37}));
    EXPECT_EQ(com_getc(), 'x');
    com_close();
    kit_use(&port, &console, &screen);
    com_open(1, 0);
}
