// The kit's side of the caller's port: the terminal size it passes on, and the keys it hands
// back to the line when the port is let go before an exec.
#include "kit/port.h"

#include "kit/charset.h"
#include "kit/door_exit.h"
#include "kit/input.h"
#include "platform/signals.h"
#include "kit_fixture.h"

#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kestrova;
using namespace kestrova::testing;
using platform::TerminalSize;

using Port = KitTest;

TEST_F(Port, TheTerminalSizeIsTheLinesUnlessItIsTooSmallOrTooWide)
{
    struct Case {
        std::optional<TerminalSize> told;
        std::optional<TerminalSize> taken;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {TerminalSize{80, 24}, TerminalSize{80, 24}},
        {TerminalSize{132, 37}, TerminalSize{132, 37}},
        {TerminalSize{255, 100}, TerminalSize{255, 100}},
        {TerminalSize{79, 40}, TerminalSize{80, 25}},
        {TerminalSize{100, 23}, TerminalSize{80, 25}},
        {TerminalSize{256, 50}, TerminalSize{80, 25}},
    };
    for (const Case& c : cases) {
        port.size = c.told;
        EXPECT_EQ(com_terminal_size(), c.taken);
    }
    g_session.local_mode = 1;   // the operator at the console has no line to ask
    port.size = TerminalSize{132, 37};
    EXPECT_EQ(com_terminal_size(), std::nullopt);
}

TEST_F(Port, KeysTypedAheadGoBackToTheLineWhenThePortIsLetGo)
{
    port.type("ab\rl\r1\r");
    char line[14];
    EXPECT_EQ(term_gets(line, 13), 2);
    com_close();   // before the exec: the next program gets the rest first
    EXPECT_EQ(port.handed_back, "l\r1\r");
    EXPECT_EQ(port.closes, 1);
}

TEST_F(Port, KeysHandedBackToAUtf8LineGoBackAsTheCallerTypedThem)
{
    Utf8Port utf8(port);
    const uint8_t keys[] = {'c', 'a', 'f', 0x82, '\r'};   // code page 437's e acute
    utf8.unread(keys);
    EXPECT_EQ(port.handed_back, "caf\xc3\xa9\r");
}

TEST_F(Port, AWriteWaitsForTheLineUntilTheCallsEndOrTheDoorsLastWordsAtMostTwoSeconds)
{
    auto write_now = [&] {
        com_write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("x"), 1));
        return port.limits.deadline_ms == 0 ? int64_t(-1) : port.limits.deadline_ms - platform::monotonic_ms();
    };
    // The front end's time is not counted: only the inactivity limit and the signals.
    EXPECT_EQ(write_now(), -1);
    EXPECT_EQ(port.limits.idle_ms, 180 * 1000);
    EXPECT_EQ(port.limits.wake_fd, platform::signal_wake_fd());
    com_set_call_end(clock.now() + 600);
    EXPECT_NEAR(double(write_now()), 600'000.0, 1000.0);
    com_set_call_end(clock.now() - 5);   // the time is up: the message saying so still has a while
    EXPECT_NEAR(double(write_now()), 2000.0, 500.0);
    com_set_call_end(clock.now() + 600);
    try {
        door_exit(EXIT_INACTIVITY);
    } catch (const DoorEnded&) {
    }
    EXPECT_NEAR(double(port.limits.deadline_ms - platform::monotonic_ms()), 2000.0, 500.0);
    com_set_call_end(0);
}

// The keys com_getc gives for what the line brings in pieces, one read each.
std::string keys_of(FakePort& port, const std::vector<std::string>& pieces)
{
    std::string keys;
    for (const std::string& piece : pieces) {
        port.type(piece);
        while (uint8_t key = com_getc())
            keys += char(key);
    }
    return keys;
}

TEST_F(Port, CursorReportsAreTakenOffTheKeysWhereverTheyCome)
{
    struct Case {
        std::vector<std::string> pieces;
        std::string keys;
        std::vector<CursorReport> reports;
    };
    const Case cases[] = {
        {{"ab\x1b[24;80Rcd"}, "abcd", {{24, 80}}},
        {{"\x1b", "[2", "4;1", "32R", "x"}, "x", {{24, 132}}},
        {{"\x1b[1;2R\x1b[37;132R"}, "", {{1, 2}, {37, 132}}},
        // Keys that only begin like a report: a cursor key, five digits, a number missing.
        {{"\x1b[A"}, "\x1b[A", {}},
        {{"\x1b[12345;1R"}, "\x1b[12345;1R", {}},
        {{"\x1b[;5R", "\x1b[5R"}, "\x1b[;5R\x1b[5R", {}},
        {{"\x1b\x1b[3;4R"}, "\x1b", {{3, 4}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys_of(port, c.pieces), c.keys) << c.pieces[0];
        EXPECT_EQ(com_take_reports(), c.reports) << c.pieces[0];
    }
}

TEST_F(Port, AReportNeverReachesAPromptEvenWhenADiscardCutsIt)
{
    port.type("sam\x1b[24;80Rple\r");
    char line[14];
    EXPECT_EQ(term_gets(line, 13), 6);
    EXPECT_STREQ(line, "sample");
    EXPECT_EQ(com_take_reports(), (std::vector<CursorReport>{{24, 80}}));
    // The first half comes before the prompt's discard, the rest after it.
    port.type("q\x1b[24;");
    com_flush();
    EXPECT_EQ(keys_of(port, {"80Rk"}), "k");
    EXPECT_EQ(com_take_reports(), (std::vector<CursorReport>{{24, 80}}));
}

TEST_F(Port, AnEscapeKeyAloneIsAKeyOnceItsHoldIsOver)
{
    EXPECT_EQ(com_held_ms_left(), -1);
    EXPECT_EQ(keys_of(port, {"\x1b"}), "");
    int left = com_held_ms_left();
    EXPECT_GT(left, 0);
    EXPECT_LE(left, REPORT_HOLD_MS);
    ::usleep(useconds_t(left + 20) * 1000);
    EXPECT_EQ(com_getc(), 27);
    EXPECT_EQ(com_held_ms_left(), -1);
}

TEST_F(Port, TheStartOfAReportGoesBackToTheLineBehindTheKeysAtTheHandOver)
{
    port.type("l\r\x1b[2");
    EXPECT_EQ(com_getc(), 'l');
    com_close();
    EXPECT_EQ(port.handed_back, "\r\x1b[2");
}
