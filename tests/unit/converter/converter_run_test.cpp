/*
 * Runs the whole converter in a prepared directory and compares its exit code, its console lines
 * and the finished CALLINFO.BBS. Each test writes a named scenario's files first, sets the clock
 * where the result depends on it, then calls run(), which keeps the console lines in out_. The
 * successful runs cover a record number from the log, a search by name, a local call across
 * midnight and a security level missing from the table. The failing runs spoil one thing at a time
 * and expect exit code 1 with the messages up to that point.
 */
#include "converter/converter.h"
#include "wildcat_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrova;
using namespace kestrova::converter;
using kestrova::converter_test::WildcatDir;
namespace wf = kestrova::wildcat_fixture;

namespace {

using Lines = std::vector<std::string>;

class ConverterRun : public WildcatDir {
protected:
    // Capturing starts before the converter runs and the lines are collected right after it, so
    // out_ holds this run's output even when a test calls run() in a loop.
    int run()
    {
        capture();
        int code = run_converter();
        out_ = console();
        return code;
    }
    // Created under the name it is given when there is none yet.
    Lines callinfo() const { return lines_of(read("callinfo.bbs"), "\r\n"); }
    // Both spellings are tried, since on a file system that tells upper from lower case a check of
    // one would miss the other.
    bool callinfo_exists() const { return std::filesystem::exists(dir_ + "/CALLINFO.BBS") || std::filesystem::exists(dir_ + "/callinfo.bbs"); }
    void remove(const std::string& name) { std::filesystem::remove(dir_ + "/" + name); }

    Lines out_;
};

const std::string BANNER = "Pellquin.exe v1.0 for WildCat v2.0";
const std::string SEARCHING_LOG = "Searching ACTIVITY.LOG for current caller";
const std::string SEARCHING_USERS = "Searching USERFILE.DAT for current caller";
const std::string READING_CONFIG = "Reading CONFIGWC.BBS";

TEST_F(ConverterRun, RemoteCallerWithARecordNumber)
{
    wf::write_files(dir_, wf::scenario("remote"));
    clock_.set(622479900);   // 22 September 1989, 15:05
    ASSERT_EQ(run(), 0);
    // The record number comes before the caller because the log is read from its end. The name is
    // already in mixed case here, before the user file is searched, although the log has it in
    // capitals.
    EXPECT_EQ(out_, (Lines{BANNER, SEARCHING_LOG, "Found Record Number: 17", "Caller: [Sam Caller] on at 2400 baud",
                           SEARCHING_USERS, READING_CONFIG}));
    EXPECT_EQ(callinfo(), (Lines{
                              "Sam Caller",
                              "0",
                              "Springfield, IL",
                              "20",
                              "60",
                              "COLOR",
                              "217-555-0142",
                              "17",
                              "33",
                              "15:05",
                              "14:32 09/22/89",
                              "Likes archives of all kin",
                              "2",
                              "20",
                              "150",
                              "500",
                              "217-555-0199",
                              "09/22/89 14:30",
                              "EXPERT",
                              "Xmodem/CRC",
                              "09/22/89",
                              "5",
                              "-2",
                              "9",
                              "12",
                              "34",
                              "8  { Databits }",
                              "REMOTE",
                              "COM1",
                              "01/20/59",
                              "2400",
                              "FALSE",
                              "Normal Connection",
                              "09/22/89 15:05",
                              "3",
                              "0",
                          }));
}

TEST_F(ConverterRun, LocalCallerAcrossMidnight)
{
    wf::write_files(dir_, wf::scenario("local"));
    clock_.set(622512600);   // 23 September 1989, 00:10
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(out_, (Lines{BANNER, SEARCHING_LOG, "Caller: [Mary Jones] on at 38400 baud", SEARCHING_USERS,
                           READING_CONFIG}));
    EXPECT_EQ(callinfo(), (Lines{
                              "Mary Jones",
                              "5",
                              "Peoria, IL",
                              "10",
                              "45",
                              "MONO",
                              "",
                              "2",
                              "140",
                              "00:10",
                              "21:50 09/22/89",
                              "",
                              "0",
                              "5",
                              "0",
                              "50",
                              "",
                              "09/21/89 23:59",
                              "NOVICE",
                              "All",
                              "09/21/89",
                              "0",
                              "0",
                              "0",
                              "0",
                              "0",
                              "8  { Databits }",
                              "LOCAL",
                              "COM1",
                              "00/00/00",
                              "38400",
                              "FALSE",
                              "Normal Connection",
                              "09/23/89 00:10",
                              "0",
                              "0",
                          }));
}

TEST_F(ConverterRun, CallerFoundByNameInADataDirectory)
{
    wf::write_files(dir_, wf::scenario("name-scan"));
    clock_.set(622550700);   // 23 September 1989, 10:45
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(out_, (Lines{BANNER, SEARCHING_LOG, "Caller: [Pat Smith] on at 9600 baud", SEARCHING_USERS,
                           READING_CONFIG}));
    EXPECT_EQ(callinfo(), (Lines{
                              "Pat Smith",
                              "3",
                              "",
                              "30",
                              "30",
                              "MONO",
                              "",
                              "3",
                              "30",
                              "10:45",
                              "10:15 09/23/89",
                              "",
                              "0",
                              "40",
                              "0",
                              "1000",
                              "",
                              "01/01/-300 00:00",   // day 0 is 1 January 1600
                              "NOVICE",
                              "Ascii",
                              "01/01/-300",
                              "0",
                              "0",
                              "0",
                              "0",
                              "0",
                              "8  { Databits }",
                              "REMOTE",
                              "COM0",
                              "01/01/70",
                              "9600",
                              "FALSE",
                              "Normal Connection",
                              "09/23/89 10:45",
                              "-1",
                              "0",
                          }));
}

TEST_F(ConverterRun, SecurityLevelMissingFromTheTable)
{
    wf::write_files(dir_, wf::scenario("unknown-level"));
    clock_.set(622629060);   // 24 September 1989, 08:31
    ASSERT_EQ(run(), 0);
    // A level missing from the table is reported but doesn't stop the run: the exit code stays 0
    // and the file is still written. The two blanks before 300 are the one in the message and the
    // one that belongs to the rate text.
    EXPECT_EQ(out_, (Lines{BANNER, SEARCHING_LOG, "Found Record Number: 4", "Caller: [Old Timer] on at  300 baud",
                           SEARCHING_USERS, READING_CONFIG, "Could not find SecurityLevel 15"}));
    EXPECT_EQ(callinfo(), (Lines{
                              "Old Timer",
                              "1",
                              "",
                              "15",
                              "30",
                              "MONO",
                              "",
                              "4",
                              "31",
                              "08:31",
                              "08:00 09/24/89",
                              "",
                              "0",
                              "10",
                              "0",
                              "100",
                              "",
                              "01/01/-300 00:00",
                              "NOVICE",
                              "9",
                              "01/01/-300",
                              "0",
                              "0",
                              "0",
                              "0",
                              "0",
                              "8  { Databits }",
                              "REMOTE",
                              "COM1",
                              "00/00/00",
                              " 300",
                              "FALSE",
                              "Normal Connection",
                              "09/24/89 08:31",
                              "2",
                              "0",
                          }));
}

TEST_F(ConverterRun, EveryFailureEndsWithExitCodeOne)
{
    // The lines printed once the caller is known, shared by the failures that come later in the
    // run.
    const Lines caller_found{BANNER, SEARCHING_LOG, "Found Record Number: 17", "Caller: [Sam Caller] on at 2400 baud",
                             SEARCHING_USERS};
    // Works on a copy, so that one case's messages don't end up in the next.
    auto after_caller = [&](Lines more) {
        Lines l = caller_found;
        l.insert(l.end(), more.begin(), more.end());
        return l;
    };
    struct Case {
        const char* what;
        std::function<void()> spoil;
        Lines console;
    };
    // The cases follow the order of the run, so the expected output grows as the failure comes
    // later. A missing NODEINFO.DAT ends with the same message as a missing CONFIGWC.BBS, with its
    // own message before it.
    const Case cases[] = {
        {"ACTIVITY.LOG missing", [&] { remove("ACTIVITY.LOG"); },
         {BANNER, SEARCHING_LOG, "Cannot open ACTIVITY.LOG", "Cannot find current caller"}},
        {"ACTIVITY.LOG a pipe, without an end to search from",
         [&] {
             // The log from the scenario has to go first, since mkfifo fails when the name is
             // already there.
             remove("ACTIVITY.LOG");
             // ASSERT_EQ returns from this lambda only, not from the test, and it needs a function
             // that returns nothing.
             ASSERT_EQ(::mkfifo((dir_ + "/ACTIVITY.LOG").c_str(), 0600), 0);
         },
         {BANNER, SEARCHING_LOG, "Error searching ACTIVITY.LOG", "Cannot find current caller"}},
        {"no sign-on line in the last 127 lines",
         [&] {
             Lines log{"14:32 SAM CALLER [Room 1] - 2400 baud 09-22-89"};
             // The sign-on stays first and 127 other lines follow it. With the empty line after
             // the last line end it is the 129th line from the end, outside the 127 that are
             // searched.
             log.resize(128, "14:40 SAM CALLER read a message");
             write_log(log);
         },
         {BANNER, SEARCHING_LOG, "Cannot find current caller"}},
        {"an empty name on the sign-on line", [&] { write_log({"14:32 [Room 1] - 2400 baud 09-22-89"}); },
         {BANNER, SEARCHING_LOG, "Cannot find current caller"}},
        {"USERFILE.DAT missing", [&] { remove("USERFILE.DAT"); },
         after_caller({"Cannot open userfile.dat", "Cannot find current caller information"})},
        {"the caller not in USERFILE.DAT",
         [&] { write_log({"14:32 SAM CALLER [Room 1] - 2400 baud 09-22-89"}); write("USERFILE.DAT", wf::user_file({{}, {}})); },
         {BANNER, SEARCHING_LOG, "Caller: [Sam Caller] on at 2400 baud", SEARCHING_USERS,
          "Cannot find current caller information"}},
        {"CONFIGWC.BBS missing", [&] { remove("CONFIGWC.BBS"); },
         after_caller({READING_CONFIG, "UserSecurity not found in CONFIGWC.BBS"})},
        {"NODEINFO.DAT missing", [&] { remove("NODEINFO.DAT"); },
         after_caller({READING_CONFIG, "Cannot open nodeinfo.dat", "UserSecurity not found in CONFIGWC.BBS"})},
    };
    for (const Case& c : cases) {
        // The directory is emptied and filled again for each case, because the case before may
        // have removed a file or left a pipe in its place. The spoiling has to come after the
        // files are written, or they would undo it.
        clear_dir();
        wf::write_files(dir_, wf::scenario("remote"));
        c.spoil();
        EXPECT_EQ(run(), 1) << c.what;
        EXPECT_EQ(out_, c.console) << c.what;
        // A failed run must not leave a file behind that a door could take for the current
        // caller's.
        EXPECT_FALSE(callinfo_exists()) << c.what;
    }
}

TEST_F(ConverterRun, CallinfoThatCannotBeCreated)
{
    wf::write_files(dir_, wf::scenario("remote"));
    // This failure stands apart from the table because callinfo_exists() is true for a directory
    // too, so the table's last check would fail.
    std::filesystem::create_directory(dir_ + "/CALLINFO.BBS");
    EXPECT_EQ(run(), 1);
    // Creating the file is the last step, so the console shows the full output of a good run
    // before the message.
    EXPECT_EQ(out_, (Lines{BANNER, SEARCHING_LOG, "Found Record Number: 17", "Caller: [Sam Caller] on at 2400 baud",
                           SEARCHING_USERS, READING_CONFIG, "Cannot create CALLINFO.BBS"}));
}

}  // namespace
