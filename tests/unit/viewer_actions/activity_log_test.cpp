/*
 * Checks the activity log through its file: with logging on, lines are appended unchanged to
 * KESTROVA.LOG in the home directory, and with logging off no file appears.
 */
#include "actions_fixture.h"

#include "kit/activity_log.h"

namespace kestrova::testing {
namespace {

class ActivityLogTest : public ActionsTest {};

TEST_F(ActivityLogTest, NothingIsWrittenOrCreatedWhenLoggingIsOff)
{
    g_session.log_calls = 0;
    log_write("  * Displayed [x]\r\n");
    EXPECT_FALSE(fs::exists(home_dir + "KESTROVA.LOG"));
}

TEST_F(ActivityLogTest, LinesAreAppendedAsTheyAre)
{
    write_file(home_dir + "KESTROVA.LOG", "earlier\r\n");
    log_write("14:32  09/22/89  Performed Zembrak on [c:\\files\\util.zip]\r\n");
    log_write("  * Downloaded [/tmp/x]\r\n");
    EXPECT_EQ(log_text(), "earlier\r\n14:32  09/22/89  Performed Zembrak on [c:\\files\\util.zip]\r\n"
                          "  * Downloaded [/tmp/x]\r\n");
}

TEST_F(ActivityLogTest, AMissingLogIsCreatedAndAnUnwritableOneIsSkipped)
{
    log_write("first\r\n");
    EXPECT_EQ(log_text(), "first\r\n");
    // Neither no nor no/such exists, so the log cannot be opened there. Looking for the upper one
    // shows that no directory was made on the way.
    std::strcpy(g_session.home_dir, (root / "no" / "such" / "").c_str());
    log_write("dropped\r\n");
    EXPECT_FALSE(fs::exists(root / "no"));
}

TEST_F(ActivityLogTest, LongLinesAreFormattedWhole)
{
    // Long enough that a line buffer of 512 bytes would cut it.
    std::string name(600, 'n');
    EXPECT_EQ(format_text("  * Displayed [%s]\r\n", name.c_str()), "  * Displayed [" + name + "]\r\n");
}

}  // namespace
}  // namespace kestrova::testing
