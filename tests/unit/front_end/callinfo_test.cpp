/*
 * Runs callinfo_read() on CALLINFO.BBS files written into a temporary current directory and
 * compares the global g_session with what those lines should give. A test takes a copy of the
 * sample lines, changes some by index, writes the file and captures standard output, since the
 * reader announces itself there. The fixture resets g_session once per test, not once per file, so
 * rounds of a loop start from what the round before left. An exit of the program arrives as a
 * DoorEnded exception through the hook that the fixture sets.
 */
#include "front_end/callinfo.h"
#include "records/session_record.h"
#include "platform/process.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrova;

namespace {

using kestrova::testing::DoorEnded;
using kestrova::testing::throw_door_ended;

// The 36 lines a converter writes for a caller; index 0 is line 1.
std::vector<std::string> sample_lines()
{
    // The tests change lines by index, one less than the line number: 1 speed, 3 security level, 4
    // minutes, 5 color, 7 user record, 12 and 13 downloads today and their limit, 24 uploads, 27
    // and 28 line mode and port. Moving an entry breaks them all.
    return {"JOHN SMITH", "2", "SOMEWHERE, USA", "10", "60", "COLOR", "555-1212", "57", "3", "14:05",
            "13:62", "x", "3", "10", "120", "500", "x", "x", "NO", "Z", "09/26/89", "0", "0", "0",
            "4", "12", "8", "REMOTE", "COM1", "01/01/89", "x", "x", "x", "x", "x", "x"};
}

class CallerImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp() writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kestrova-ci-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        old_ = fs::current_path();
        fs::current_path(dir_);
        g_session = SessionRecord{};
        g_session.local_mode = 0;
        g_session.com_port = 1;
        // Not zero on purpose: FillsTheCallerBlock expects 0, which shows that the reader clears
        // the count itself.
        g_session.session_kbytes = 77;
        platform::set_exit_hook(throw_door_ended);
    }
    void TearDown() override
    {
        // The hook is global and would otherwise outlive this test. The directory is left before
        // it is deleted, so that the process does not stay in one that no longer exists.
        platform::set_exit_hook(nullptr);
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    void write(const std::vector<std::string>& lines, const char* eol = "\r\n")
    {
        // Opening truncates, so each call replaces the whole file. With no lines it leaves an
        // empty file, which the reader treats differently from a missing one.
        std::ofstream out("CALLINFO.BBS", std::ios::binary);
        for (const auto& l : lines)
            out << l << eol;
    }
    std::string dir_;
    fs::path old_;
};

}  // namespace

TEST_F(CallerImport, FillsTheCallerBlock)
{
    for (const char* eol : {"\r\n", "\n"}) {
        write(sample_lines(), eol);
        ::testing::internal::CaptureStdout();
        callinfo_read();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Reading CALLINFO.BBS\r\n");
        EXPECT_STREQ(g_session.user_name, "John Smith");
        EXPECT_EQ(g_session.baud_code, 4);
        EXPECT_EQ(g_session.security_level, 10);
        // One minute less than the line says: 60 gives 59.
        EXPECT_EQ(g_session.time_limit, 59);
        EXPECT_EQ(g_session.ansi_mode, 1);
        EXPECT_EQ(g_session.user_record, 57);
        EXPECT_EQ(g_session.daily_downloads, 3);
        EXPECT_EQ(g_session.max_downloads, 10);
        EXPECT_EQ(g_session.daily_kbytes, 120);
        EXPECT_EQ(g_session.max_kbytes, 500);
        EXPECT_EQ(g_session.total_uploads, 4);
        EXPECT_EQ(g_session.total_downloads, 12);
        EXPECT_EQ(g_session.session_kbytes, 0);
        EXPECT_EQ(g_session.local_mode, 0);   // REMOTE does not change the mode
        EXPECT_EQ(g_session.com_port, 2);     // COM1 names the second port
        EXPECT_EQ(g_session.ratio_limit, 20);
    }
}

TEST_F(CallerImport, SpeedClassesModesAndPorts)
{
    struct Case {
        const char* speed;
        const char* color;
        const char* line_mode;
        const char* port;
        uint8_t baud_code, ansi_mode, local_mode, com_port;
    } cases[] = {
        {"1", "COLOR", "REMOTE", "COM0", 2, 1, 0, 1},
        {"3", "MONO", "LOCAL", "COM1", 8, 0, 1, 2},
        {"5", "mono", "LOCAL", "COM0", 6, 0, 1, 1},
        {"", "", "", "", 6, 0, 0, 1},
    };
    for (const Case& c : cases) {
        auto lines = sample_lines();
        lines[1] = c.speed;
        lines[5] = c.color;
        lines[27] = c.line_mode;
        lines[28] = c.port;
        write(lines);
        // REMOTE leaves local_mode as it was, so each case starts from 0; otherwise the 1 of a
        // LOCAL case could carry over into a later one.
        g_session.local_mode = 0;
        ::testing::internal::CaptureStdout();
        callinfo_read();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_session.baud_code, c.baud_code) << c.speed;
        EXPECT_EQ(g_session.ansi_mode, c.ansi_mode) << c.color;
        EXPECT_EQ(g_session.local_mode, c.local_mode) << c.line_mode;
        EXPECT_EQ(g_session.com_port, c.com_port) << c.port;
    }
}

TEST_F(CallerImport, ShortFilesAndLongNames)
{
    // Only five lines: the figures that belong to later lines come out as 0, and the port as 1.
    write({"JOHN Q PUBLIC", "1", "x", "5", "20"});
    ::testing::internal::CaptureStdout();
    callinfo_read();
    ::testing::internal::GetCapturedStdout();
    EXPECT_STREQ(g_session.user_name, "John Q public");
    EXPECT_EQ(g_session.time_limit, 19);
    EXPECT_EQ(g_session.user_record, 0);
    EXPECT_EQ(g_session.com_port, 1);

    write({});
    ::testing::internal::CaptureStdout();
    callinfo_read();
    ::testing::internal::GetCapturedStdout();
    EXPECT_STREQ(g_session.user_name, "");
    // No minutes line counts as 0, and the one minute taken off gives -1. The missing speed line
    // gives the same code, 6, as class 5.
    EXPECT_EQ(g_session.time_limit, -1);
    EXPECT_EQ(g_session.baud_code, 6);

    // More than 39 characters: the rest of the name is read as line 2.
    auto lines = sample_lines();
    lines[0] = std::string(39, 'A') + "3";
    write(lines);
    ::testing::internal::CaptureStdout();
    callinfo_read();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(g_session.user_name), "A" + std::string(38, 'a'));
    EXPECT_EQ(g_session.baud_code, 8);
    EXPECT_EQ(g_session.security_level, 0);   // every later line shifted by one: line 3 read as 4

    // Exactly 39 characters: nothing shifts.
    lines[0] = std::string(39, 'B');
    write(lines);
    ::testing::internal::CaptureStdout();
    callinfo_read();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_session.baud_code, 4);
    EXPECT_EQ(g_session.user_record, 57);
}

// The name reaches the status line and the log: no byte of it may be a control.
TEST_F(CallerImport, TheNameLosesItsControlBytesAndTheBlanksAroundIt)
{
    // Only the control bytes go: the escape in the first case is dropped while the printable "[2J"
    // behind it stays. The second line needs its length, 16, because it holds a zero byte that
    // would end a plain literal.
    struct Case {
        std::string line, name;
    } cases[] = {
        {"JANE\x1b[2J DOE", "Jane[2j Doe"},
        {std::string("\x07\bJOHN\0 SMITH\x7f  ", 16), "John Smith"},
        {"  ANN LEE", "Ann Lee"},
        {"\x1b\x1b\x1b", ""},
    };
    for (const Case& c : cases) {
        auto lines = sample_lines();
        lines[0] = c.line;
        write(lines);
        ::testing::internal::CaptureStdout();
        callinfo_read();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string(g_session.user_name), c.name) << c.line;
        EXPECT_EQ(g_session.user_record, 57) << c.line;   // the lines after it in their places
    }
}

TEST_F(CallerImport, FiguresBeyondTheirFieldsAreHeldAtTheirEnds)
{
    auto lines = sample_lines();
    lines[3] = "99999";     // security level
    lines[4] = "70000";     // minutes: 69999 left would wrap to 4463
    lines[7] = "40000";     // would wrap to -25536
    lines[12] = "99999999";
    lines[13] = "65537";    // would wrap to 1
    lines[24] = "65536";    // would wrap to 0
    write(lines);
    ::testing::internal::CaptureStdout();
    callinfo_read();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_session.security_level, 32767);
    EXPECT_EQ(g_session.time_limit, 32767);
    EXPECT_EQ(g_session.user_record, 32767);
    // This count passes unchanged where its neighbours stop at 32767: its field is wider than 16
    // bits.
    EXPECT_EQ(g_session.daily_downloads, 99999999);
    EXPECT_EQ(g_session.max_downloads, 32767);
    EXPECT_EQ(g_session.total_uploads, 32767);
}

TEST_F(CallerImport, LinesEndingInACarriageReturnAlone)
{
    write(sample_lines(), "\r");
    ::testing::internal::CaptureStdout();
    callinfo_read();
    ::testing::internal::GetCapturedStdout();
    EXPECT_STREQ(g_session.user_name, "John Smith");
    EXPECT_EQ(g_session.baud_code, 4);
    EXPECT_EQ(g_session.time_limit, 59);
    EXPECT_EQ(g_session.total_downloads, 12);
    EXPECT_EQ(g_session.com_port, 2);
}

TEST_F(CallerImport, MissingFileEndsTheProgram)
{
    ::testing::internal::CaptureStdout();
    // The directory is still empty here. The hook throws out of callinfo_read(), so reaching
    // FAIL() means that it returned without a file. The refusal is the whole output: the "Reading"
    // line must not come before it.
    try {
        callinfo_read();
        FAIL();
    } catch (const DoorEnded& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Cannot access CALLINFO.BBS\r\n");
}
