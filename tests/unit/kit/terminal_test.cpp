/*
 * Checks the exact bytes that coloured text, prompts and line clearing send to the caller, and in
 * places what the local console shows. The last colour is remembered between calls, so the
 * expected bytes depend on call order. Each sent() flushes and empties the output, so a check sees
 * only what came after the previous one.
 */
#include "kit/terminal.h"

#include "kit_fixture.h"

using namespace kestrova;
using kestrova::testing::KitTest;

using TerminalOutput = KitTest;

TEST_F(TerminalOutput, ColourSequencesAndTheColourCache)
{
    struct Case {
        uint8_t attribute;
        const char* bytes;
    } cases[] = {
        {14, "\x1b[33;1m"}, {15, "\x1b[37;1m"}, {7, "\x1b[30;1m"}, {2, "\x1b[32;1m"}, {4, "\x1b[31;1m"},
        {3, "\x1b[36;1m"}, {5, "\x1b[35;1m"}, {1, "\x1b[34;1m"}, {9, "\x1b[30;1m"},
    };
    for (const Case& c : cases) {
        // Forgets the remembered colour, so each case sends its sequence whatever the case before
        // it left.
        term_reset_output_state();
        term_color(c.attribute);
        EXPECT_EQ(sent(), c.bytes) << int(c.attribute);
    }
    term_reset_output_state();
    console.take_shown();
    term_puts("ab", 14);
    term_puts("cd", 14);
    EXPECT_EQ(sent(), "\x1b[33;1mabcd");
    term_color(0);
    EXPECT_EQ(sent(), "");
    term_puts("e", 14);
    EXPECT_EQ(sent(), "e");   // attribute 0 left the cache as it was
    EXPECT_EQ(console.take_shown(), "\x1b[33;1mabcde");
}

TEST_F(TerminalOutput, BlueBackgroundIsSentOnceAndNeverTakenBack)
{
    term_color(0x1E);
    EXPECT_EQ(sent(), "\x1b[33;1m\x1b[44m");
    term_color(0x1F);
    EXPECT_EQ(sent(), "\x1b[37;1m");
    term_color(0x0E);
    EXPECT_EQ(sent(), "\x1b[33;1m");
    // 0x0E and 0x5E share the foreground 14, yet the sequence goes out again: a change in the
    // background half alone counts as a new colour.
    term_color(0x5E);   // backgrounds other than blue are never sent
    EXPECT_EQ(sent(), "\x1b[33;1m");
}

TEST_F(TerminalOutput, PlainTextSendsNoEscapeAndANSILaterStillColours)
{
    g_session.ansi_mode = 0;
    term_puts("x", 14);
    term_clear_line(5);
    term_prompt("[Y]", 14);
    EXPECT_EQ(sent(), "x\r     \r[Y]");
    g_session.ansi_mode = 1;
    // The plain-text calls above used 14 without sending it, so it must not count as already set
    // here.
    term_color(14);
    EXPECT_EQ(sent(), "\x1b[33;1m");
}

TEST_F(TerminalOutput, PromptHighlightsBrackets)
{
    term_prompt("More - [Y]es", 14);
    EXPECT_EQ(sent(), "\x1b[33;1mMore - \x1b[32;1m[\x1b[37;1mY\x1b[32;1m]\x1b[33;1mes");
    // Each bracket is sent green; after [ the text turns white, after ] it returns to the prompt's
    // colour. Between the two ] the cyan is therefore sent with no text to show.
    term_prompt("a]]b[", 3);   // unbalanced brackets follow the same two rules
    EXPECT_EQ(sent(), "\x1b[36;1ma\x1b[32;1m]\x1b[36;1m\x1b[32;1m]\x1b[36;1mb\x1b[32;1m[\x1b[37;1m");
}

TEST_F(TerminalOutput, ClearLineInBothModes)
{
    term_color(3);
    // Drops the cyan sequence, so the next check starts with the switch to 14 that clearing makes.
    sent();
    term_clear_line(34);
    EXPECT_EQ(sent(), "\x1b[33;1m\x1b[34D\x1b[K");
    term_clear_line(34);
    EXPECT_EQ(sent(), "\x1b[34D\x1b[K");
    g_session.ansi_mode = 0;
    term_clear_line(34);
    EXPECT_EQ(sent(), "\r" + std::string(34, ' ') + "\r");
}

TEST_F(TerminalOutput, LineFeedsGoOutAsCrLfAndLocalModeSendsNothing)
{
    term_puts("a\nb", 15);
    EXPECT_EQ(sent(), "\x1b[37;1ma\r\nb");
    g_session.local_mode = 1;
    term_puts("local\n", 15);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(console.take_shown(), "\x1b[37;1ma\r\nblocal\r\n");
}
