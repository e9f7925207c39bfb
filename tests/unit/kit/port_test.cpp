// The kit's side of the caller's port: the terminal size it passes on, and the keys it hands
// back to the line when the port is let go before an exec.
#include "kit/port.h"

#include "kit/charset.h"
#include "kit/input.h"
#include "kit_fixture.h"

#include <optional>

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
