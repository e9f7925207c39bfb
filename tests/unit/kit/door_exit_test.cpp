/*
 * Ends the door in several ways and checks the exit code, the bytes the caller gets, the local
 * console and the usage record. The fixture's exit hook throws DoorEnded, so end can hand the code
 * back and a test can end the door twice in one process. Each test has its own home directory, so
 * records from one never reach another.
 */
#include "kit/door_exit.h"
#include "kit/input.h"

#include "kit_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrova;
using kestrova::testing::DoorEnded;
using kestrova::testing::KitTest;

namespace {

class DoorExit : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // mkdtemp fills in the XXXXXX in place, so the template is a writable array. The slash is
        // added because usage_file appends the file name directly.
        char tmpl[] = "/tmp/kestrova-home-XXXXXX";
        home_ = std::string(::mkdtemp(tmpl)) + "/";
        std::strcpy(g_session.home_dir, home_.c_str());
    }
    void TearDown() override
    {
        fs::remove_all(home_);
        KitTest::TearDown();
    }
    int end(uint8_t reason)
    {
        try {
            door_exit(reason);
        } catch (const DoorEnded& e) {
            return e.code;
        }
        // Reached only when door_exit returns without throwing; no test expects this value.
        return -1;
    }
    std::vector<uint8_t> usage_file()
    {
        std::ifstream in(home_ + "KESTROVA.USR", std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
    }
    std::string home_;
};

}  // namespace

TEST_F(DoorExit, NormalEndSaysGoodbyeReleasesThePortAndWritesTheUsageRecord)
{
    g_session.update_wildcat = 1;
    g_session.user_record = 57;
    g_session.session_downloads = 2;
    g_session.session_kbytes = 130;
    clock.set(0x5A0B0C0D);
    EXPECT_EQ(end(EXIT_NORMAL), 0);
    EXPECT_EQ(sent(), "\x1b[37;1m\r\nThankyou for using Kestrova!\x1b[40;0m\r\n");
    EXPECT_EQ(port.closes, 1);
    // One record is twelve bytes, low byte first: 57 is 39 00, 2 is 02 00, 130 takes four bytes as
    // 82 00 00 00, and the clock's 0x5A0B0C0D is stored as 0D 0C 0B 5A.
    EXPECT_EQ(usage_file(), (std::vector<uint8_t>{0x39, 0, 2, 0, 0x82, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x5A}));
    EXPECT_EQ(end(EXIT_NORMAL), 0);
    EXPECT_EQ(usage_file().size(), 24u);   // records are appended
}

TEST_F(DoorExit, GoodbyeCarriesItsResetEvenInPlainText)
{
    g_session.ansi_mode = 0;
    EXPECT_EQ(end(EXIT_NORMAL), 0);
    EXPECT_EQ(sent(), "\r\nThankyou for using Kestrova!\x1b[40;0m\r\n");
}

TEST_F(DoorExit, NoUsageRecordWithoutDownloadsOrAfterAnError)
{
    g_session.update_wildcat = 1;
    g_session.user_record = 57;
    g_session.session_kbytes = 99;
    EXPECT_EQ(end(EXIT_NORMAL), 0);   // no file downloaded: nothing appended
    g_session.session_downloads = 1;
    EXPECT_EQ(end(EXIT_ERROR), 1);
    EXPECT_EQ(g_session.update_wildcat, 0);
    // This is the output of both ends together: the single goodbye comes from the normal end, and
    // the error end adds none.
    EXPECT_EQ(sent(), "\x1b[37;1m\r\nThankyou for using Kestrova!\x1b[40;0m\r\n");
    EXPECT_FALSE(fs::exists(home_ + "KESTROVA.USR"));
}

TEST_F(DoorExit, CarrierLossWhileSayingGoodbyeEndsWithCodeTwo)
{
    port.has_carrier = false;
    EXPECT_EQ(end(EXIT_NORMAL), 2);
    EXPECT_NE(console.take_shown().find("*** Loss of Carrier ***\r\n\r\n"), std::string::npos);
}

TEST_F(DoorExit, ALocalDoorNeverLosesItsCarrier)
{
    g_session.local_mode = 1;
    port.has_carrier = false;
    // Local mode reports a carrier even though the port has none, so the 0 from term_getkey just
    // means no key.
    EXPECT_EQ(com_carrier(), 1);
    EXPECT_EQ(term_getkey(), 0);   // no end of the door
    EXPECT_EQ(console.take_shown(), "");
}

TEST_F(DoorExit, OtherReasonsPassTheirCodeOnSilently)
{
    EXPECT_EQ(end(7), 7);
    EXPECT_EQ(sent(), "");
}

TEST_F(DoorExit, CtrlBreakClosesThePortAndEndsWithZero)
{
    try {
        on_ctrl_break();
    } catch (const DoorEnded& e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(console.take_shown(), "Ctrl Brk\r\n");
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(port.closes, 1);
}
