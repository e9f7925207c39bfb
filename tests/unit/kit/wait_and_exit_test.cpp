// The one wait for the caller (its inactivity limit at every prompt), the output that goes
// out a line at a time, and the one way out with its cleanups.
#include "kit/door_exit.h"
#include "kit/input.h"
#include "kit/terminal.h"
#include "platform/signals.h"

#include "kit_fixture.h"

#include <csignal>
#include <string>
#include <vector>

using namespace kestrova;
using kestrova::testing::DoorEnded;
using kestrova::testing::KitTest;

namespace {

using WaitAndExit = KitTest;

int exit_code_of(const std::function<void()>& run)
{
    try {
        run();
    } catch (const DoorEnded& e) {
        return e.code;
    }
    return -1;
}

// An idle caller holds no node: every kind of wait ends the door after the same limit,
// with the inactivity message and code 3.
TEST_F(WaitAndExit, EveryWaitEndsAfterTheInactivityLimit)
{
    struct Case {
        const char* what;
        std::function<void()> wait;
    };
    const std::vector<Case> cases = {
        {"a key", [] { wait_key(); }},
        {"the More prompt", [] {
             for (int16_t counter = 0;; ++counter)   // a page, as a listing counts it
                 page_check(counter);
         }},
        {"a Ctrl-S pause", [this] {
             port.type("\x13");
             int16_t counter = 0;
             page_check(counter);
         }},
    };
    for (const Case& c : cases) {
        com_open(1, 0);
        int64_t start = clock.now();
        console.on_idle = [&] { clock.advance(1); };
        EXPECT_EQ(exit_code_of(c.wait), 3) << c.what;
        EXPECT_GE(clock.now() - start, INACTIVITY_SECONDS) << c.what;
        EXPECT_LT(clock.now() - start, INACTIVITY_SECONDS + 3) << c.what;
        EXPECT_NE(sent().find("Keyboard inactivity, returning to BBS\r\n"), std::string::npos) << c.what;
    }
}

TEST_F(WaitAndExit, AKeyBeforeTheLimitIsTaken)
{
    int polls = 0;
    console.on_idle = [&] {
        clock.advance(1);
        if (++polls == INACTIVITY_SECONDS - 5)
            port.type("y");
    };
    EXPECT_EQ(wait_key(), 'y');
    EXPECT_EQ(wait_key_until(clock.now() + 2), 0);   // a deadline of its own returns 0
}

// Output goes to the line a line at a time, and whatever waits goes out before the door
// waits for a key.
TEST_F(WaitAndExit, OutputGoesOutByTheLineAndBeforeEveryWait)
{
    port.writes = 0;
    term_puts("first part ", 3);
    term_puts("of a line", 3);
    EXPECT_EQ(port.sent, "");
    term_puts(" ends here\nthe next", 3);
    EXPECT_EQ(port.take_sent(), "\x1b[36;1mfirst part of a line ends here\r\n");
    EXPECT_EQ(port.writes, 1);
    port.type("k");
    EXPECT_EQ(wait_key(), 'k');
    EXPECT_EQ(port.take_sent(), "the next");   // flushed before the wait
    EXPECT_EQ(console.take_shown(), "\x1b[36;1mfirst part of a line ends here\r\nthe next");
}

TEST_F(WaitAndExit, ACtrlSPauseShowsWhatCameBefore)
{
    term_puts("half a line", 3);
    port.type("\x13");
    console.on_idle = [&] {
        if (port.sent.find("half a line") != std::string::npos && port.input.empty())
            port.type("x");   // the caller saw the text, then goes on
    };
    int16_t counter = 0;
    EXPECT_EQ(page_check(counter), 0);
    EXPECT_NE(port.take_sent().find("half a line"), std::string::npos);
}

TEST_F(WaitAndExit, CleanupsRunAtEveryEndLatestFirstAndCanBeTakenBack)
{
    for (uint8_t reason : {EXIT_NORMAL, EXIT_ERROR, EXIT_CARRIER_LOST, EXIT_INACTIVITY}) {
        std::vector<int> ran;
        at_door_end([&] { ran.push_back(1); });
        int second = at_door_end([&] { ran.push_back(2); });
        at_door_end([&] { ran.push_back(3); });
        cancel_at_door_end(second);
        EXPECT_EQ(exit_code_of([&] { door_exit(reason); }), reason);
        EXPECT_EQ(ran, (std::vector<int>{3, 1})) << int(reason);
        com_open(1, 0);
    }
    // Nothing is left over for the next end.
    std::vector<int> ran;
    EXPECT_EQ(exit_code_of([] { door_exit(EXIT_NORMAL); }), 0);
    EXPECT_TRUE(ran.empty());
}

TEST_F(WaitAndExit, TheLastMessageGoesOutBeforeTheLineIsLetGo)
{
    term_puts("unfinished", 3);
    EXPECT_EQ(exit_code_of([] { door_exit(EXIT_NORMAL); }), 0);
    std::string out = port.take_sent();
    EXPECT_NE(out.find("unfinished"), std::string::npos);
    EXPECT_NE(out.find("Thankyou for using Kestrova!"), std::string::npos);
    EXPECT_FALSE(port.is_open);
}

// A hang-up or termination signal ends the call as a lost carrier does, at the next wait,
// with its cleanups run. (In a child process: the signal's mark stays for the process.)
TEST_F(WaitAndExit, TerminationAndHangUpSignalsTakeTheCarrierLossPath)
{
    for (int signal_number : {SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                // Earlier ends in this process held the ending signals back.
                sigset_t none;
                sigemptyset(&none);
                ::sigprocmask(SIG_SETMASK, &none, nullptr);
                platform::install_door_signals();
                platform::set_exit_hook(nullptr);
                at_door_end([] { std::fputs("cleaned up\n", stderr); });
                std::raise(signal_number);
                wait_key();
            },
            ::testing::ExitedWithCode(2), "cleaned up")
            << signal_number;
    }
}

}  // namespace

namespace {

// Once rows 1 to 23 scroll as a region, lines that follow each other at once go out
// together; text that holds an escape still goes out line by line.
TEST_F(WaitAndExit, LinesThatFollowAtOnceGoOutTogether)
{
    g_session.ansi_mode = 0;
    scr_clear(14);
    sent();
    port.writes = 0;
    std::string expected;
    for (int i = 1; i <= 50; ++i) {
        term_puts(("line " + std::to_string(i) + "\n").c_str(), 3);
        expected += "line " + std::to_string(i) + "\r\n";
    }
    EXPECT_LE(port.writes, 2);
    EXPECT_EQ(sent(), expected);

    port.writes = 0;
    for (int i = 1; i <= 5; ++i)
        term_puts("\x1b[1mart\n", 3);
    EXPECT_EQ(port.writes, 5);
    EXPECT_EQ(screen.cursor_row(), platform::TEXT_ROWS);
}

}  // namespace

namespace {

// The model fed only the tail of many plain lines ends as a model fed every byte: the same
// cells, cursor and pen, for short lines and for long lines that wrap.
TEST_F(WaitAndExit, TheModelOfManyLinesIsTheModelOfEveryByte)
{
    for (size_t longest : {size_t(60), size_t(130)}) {
        g_session.ansi_mode = 1;
        term_reset_output_state();
        scr_clear(14);
        term_puts("start\n", 3);
        sent();
        platform::ScreenModel every_byte;
        every_byte.feed(platform::ScreenModel::redraw_sequence(screen.snapshot()));
        for (int i = 1; i <= 300; ++i) {
            std::string line = "line " + std::to_string(i) + " " + std::string(size_t(i) % longest, char('a' + i % 26));
            term_puts((line + "\n").c_str(), 3);
        }
        term_puts("half", 3);
        every_byte.feed(sent());
        EXPECT_EQ(screen.snapshot(), every_byte.snapshot()) << longest;
        EXPECT_EQ(screen.cursor_row(), every_byte.cursor_row()) << longest;
        EXPECT_EQ(screen.cursor_col(), every_byte.cursor_col()) << longest;
    }
}

// Lines whose only escapes are the door's colour changes are kept for the model as plain
// lines are: the model that gets only their tail has the colours of the lines cut away,
// wherever in the lines the colour changes fall.
TEST_F(WaitAndExit, TheModelOfManyColouredLinesIsTheModelOfEveryByte)
{
    const uint8_t colours[] = {3, 0x1E, 14, 2};
    // Period 0: the blue background is sent once, at the first line, and kept by all after.
    for (int period : {0, 1, 7, 22, 23, 24, 25, 46, 60}) {
        g_session.ansi_mode = 1;
        term_reset_output_state();
        scr_clear(14);
        sent();
        platform::ScreenModel every_byte;
        every_byte.feed(platform::ScreenModel::redraw_sequence(screen.snapshot()));
        // Lines long enough that a few KB of them go out together and are cut.
        for (int i = 0; i < 300; ++i)
            term_puts(("line " + std::to_string(i) + " " + std::string(size_t(i % 66), char('a' + i % 26)) + "\n").c_str(),
                      period == 0 ? (i < 10 ? 0x1E : 3) : colours[(i / period) % 4]);
        term_puts("half", 3);
        every_byte.feed(sent());
        EXPECT_EQ(screen.snapshot(), every_byte.snapshot()) << period;
        EXPECT_EQ(screen.pen_sgr(), every_byte.pen_sgr()) << period;
        EXPECT_EQ(screen.cursor_col(), every_byte.cursor_col()) << period;
        EXPECT_EQ(screen.cursor_row(), every_byte.cursor_row()) << period;
    }
}

// ANSI art's rows, sent in the door's whole pens (blink among them), go out together and are
// kept for the model as plain lines are: the model that gets only their tail ends as one fed
// every byte, with the pen of the rows cut away.
TEST_F(WaitAndExit, TheModelOfManyArtRowsIsTheModelOfEveryByte)
{
    for (int period : {1, 5, 23, 24}) {
        g_session.ansi_mode = 1;
        term_reset_output_state();
        scr_clear(14);
        sent();
        port.writes = 0;
        platform::ScreenModel every_byte;
        every_byte.feed(platform::ScreenModel::redraw_sequence(screen.snapshot()));
        for (int i = 0; i < 300; ++i) {
            std::string pen = platform::attribute_sgr(uint8_t(0x17 + (i / period) * 0x11));
            if ((i / period) % 3 == 0)
                pen.insert(pen.size() - 1, ";5");
            // A row of blanks alone is sent as an empty line, in the pen the row before left.
            std::string row = i % 4 == 1 ? std::string()
                                         : pen + std::string(size_t(20 + i % 59), char(0xB0 + i % 3)) +
                                               platform::attribute_sgr(uint8_t(0x40 + i % 16)) + "x";
            if (i % 7 == 0)
                term_color(uint8_t(2 + i % 12));   // the door's own colour changes between rows
            term_puts((row + "\n").c_str(), 0);
        }
        term_puts("half", 3);
        every_byte.feed(sent());
        EXPECT_LT(port.writes, 300 / 5) << period;
        EXPECT_EQ(screen.snapshot(), every_byte.snapshot()) << period;
        EXPECT_EQ(screen.pen_sgr(), every_byte.pen_sgr()) << period;
        EXPECT_EQ(screen.cursor_col(), every_byte.cursor_col()) << period;
        EXPECT_EQ(screen.cursor_row(), every_byte.cursor_row()) << period;
    }
}

}  // namespace
