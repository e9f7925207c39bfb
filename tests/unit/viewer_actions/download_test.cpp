#include "actions_fixture.h"

#include "viewer/download.h"
#include "viewer/member.h"

namespace kestrova::testing {
namespace {

using Args = std::vector<std::string>;

class DownloadTest : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        g_session.extractor = 4;
        set_catalogue({"Notes.c"});
    }

    // The caller answers each prompt when the door waits at it: the first answer once the
    // door's output ends with the first prompt, and so on.
    void caller_answers(std::vector<std::pair<std::string, std::string>> steps)
    {
        console.on_idle = [this, steps, next = size_t(0), last = std::string::npos]() mutable {
            const std::string& out = port.sent;
            if (next < steps.size() && out.size() != last && out.size() >= steps[next].first.size() &&
                out.compare(out.size() - steps[next].first.size(), std::string::npos, steps[next].first) == 0) {
                port.type(steps[next].second);
                last = out.size();
                ++next;
            }
        };
    }

    // Extraction writes a member of size bytes; the transfer program gives the results in turn.
    void member_and_transfers(size_t size, std::vector<int> results)
    {
        programs.on_run = [this, size, results, n = size_t(0)](const ProgramCall& c) mutable {
            std::string target = extraction_target(c);
            if (!target.empty()) {
                write_file(target, std::string(size, 'x'));
                return 0;
            }
            return n < results.size() ? results[n++] : 0;
        };
    }

    std::vector<ProgramCall> transfers()
    {
        std::vector<ProgramCall> out;
        for (const ProgramCall& c : programs.calls)
            if (extraction_target(c).empty())
                out.push_back(c);
        return out;
    }

    std::string work() { return temp_dir + "notes.c"; }
};

constexpr const char* PROTOCOL_PROMPT = "[A]bort? ";
constexpr const char* RETRY_PROMPT = "try again? ";

TEST_F(DownloadTest, TheEstimateFollowsTheCallersSpeed)
{
    struct Case {
        uint8_t baud_code;
        int64_t length;
        const char* line;
        int minutes;
    } cases[] = {
        {6, 136800, "\r\nTransfer Time: 10:00 seconds\r\n", 10},
        {2, 1719, "\r\nTransfer Time: 01:00 seconds\r\n", 1},
        {2, 1718, "\r\nTransfer Time: 00:59 seconds\r\n", 0},
        {4, 6480 * 3 / 2, "\r\nTransfer Time: 01:30 seconds\r\n", 1},
        {0, 13680, "\r\nTransfer Time: 01:00 seconds\r\n", 1},
        {1, 54720, "\r\nTransfer Time: 01:00 seconds\r\n", 1},
        {8, 54720 * 2, "\r\nTransfer Time: 02:00 seconds\r\n", 2},
        {8, 0, "\r\nTransfer Time: 00:00 seconds\r\n", 0},
        // Beyond 32-bit products: 40 MB at 300 baud is 23269 minutes, not a negative time.
        {2, 40000000, "\r\nTransfer Time: 23269:20 seconds\r\n", 23269},
    };
    for (const auto& c : cases) {
        g_session.baud_code = c.baud_code;
        EXPECT_EQ(estimate_transfer_minutes(c.length), c.minutes) << int(c.baud_code) << " " << c.length;
        EXPECT_EQ(sent(), c.line);
    }
}

TEST_F(DownloadTest, ASuccessfulDownloadShowsEachStepCountsAndCleansUp)
{
    member_and_transfers(1023, {0});
    caller_answers({{PROTOCOL_PROMPT, "z"}});
    g_session.daily_downloads = 4;
    g_session.total_downloads = 32767;
    g_session.session_downloads = 1;
    g_session.daily_kbytes = 100;
    g_session.session_kbytes = 7;

    download_member("demo.zip", "notes.c", temp_dir.c_str());

    EXPECT_EQ(sent(), "Extracting [Notes.c] ...\r\n"
                      "\r\nTransfer Time: 00:01 seconds\r\n"
                      "\r\nProtocol [X]modem, [Y]modem, [Z]modem, [A]bort? "
                      "\r\nReady to send [ notes.c ] using Zmodem\r\n"
                      "\r\nFile transfer successfully completed!\r\n");
    ASSERT_EQ(transfers().size(), 1u);
    EXPECT_EQ(transfers()[0].path, "/programs/dsz.com");
    EXPECT_EQ(transfers()[0].argv, (Args{"dsz", "port", "1", "sz", work()}));
    EXPECT_EQ(g_session.daily_downloads, 5);
    EXPECT_EQ(g_session.total_downloads, -32768);   // 16 bits wide
    EXPECT_EQ(g_session.session_downloads, 2);
    EXPECT_EQ(g_session.daily_kbytes, 100);          // under 1024 bytes adds no kilobyte
    EXPECT_EQ(g_session.session_kbytes, 7);
    EXPECT_EQ(log_text(), "  * Downloaded [" + work() + "]\r\n");
    EXPECT_TRUE(entries(temp_dir).empty());
}

TEST_F(DownloadTest, KilobytesAreWholeKilobytesOfTheFile)
{
    member_and_transfers(2047 + 1024, {0});
    caller_answers({{PROTOCOL_PROMPT, "x"}});
    download_member("demo.zip", "notes.c", temp_dir.c_str());
    EXPECT_EQ(g_session.daily_kbytes, 2);
    EXPECT_EQ(g_session.session_kbytes, 2);
    EXPECT_EQ(transfers()[0].argv[3], "sx");
}

TEST_F(DownloadTest, TheTimeLeftMustCoverTheEstimate)
{
    g_session.baud_code = 6;
    for (int limit : {9, 10}) {
        member_and_transfers(136800, {0});
        caller_answers({{PROTOCOL_PROMPT, "a"}});
        g_session.time_limit = int16_t(limit);
        sent();
        download_member("demo.zip", "notes.c", temp_dir.c_str());
        std::string out = sent();
        bool refused = out.find("\r\nTransfer Time: 10:00 seconds\r\nInsufficient time remaining to download notes.c") !=
                       std::string::npos;
        EXPECT_EQ(refused, limit == 9);
        EXPECT_EQ(out.find("Protocol") != std::string::npos, limit == 10);
        EXPECT_TRUE(transfers().empty());
        EXPECT_TRUE(entries(temp_dir).empty());
    }
}

TEST_F(DownloadTest, OnlyXYZAndAEndTheProtocolChoice)
{
    member_and_transfers(10, {0});
    caller_answers({{PROTOCOL_PROMPT, "q"}, {PROTOCOL_PROMPT, "\r"}, {PROTOCOL_PROMPT, "y"}});
    download_member("demo.zip", "notes.c", temp_dir.c_str());
    std::string out = sent();
    size_t prompts = 0;
    for (size_t at = out.find("Protocol ["); at != std::string::npos; at = out.find("Protocol [", at + 1))
        ++prompts;
    EXPECT_EQ(prompts, 3u);
    EXPECT_EQ(out.find('q'), std::string::npos);   // the key is not echoed
    ASSERT_EQ(transfers().size(), 1u);
    EXPECT_EQ(transfers()[0].argv[3], "sb");
    EXPECT_NE(out.find("using Ymodem"), std::string::npos);
}

TEST_F(DownloadTest, AbortAtTheProtocolPromptSendsNothingAndLogsNothing)
{
    member_and_transfers(10, {0});
    caller_answers({{PROTOCOL_PROMPT, "A"}});
    download_member("demo.zip", "notes.c", temp_dir.c_str());
    EXPECT_TRUE(transfers().empty());
    EXPECT_EQ(log_text(), "");
    EXPECT_TRUE(entries(temp_dir).empty());
    EXPECT_EQ(g_session.session_downloads, 0);
}

TEST_F(DownloadTest, AFailedTransferIsRetriedUntilItWorksOrTheCallerSaysNo)
{
    struct Case {
        std::vector<int> results;
        std::vector<std::string> answers;
        int attempts;
        bool counted;
    } cases[] = {
        {{1, 0}, {"\r"}, 2, true},
        {{1, 3, 0}, {"y\r", "yes"}, 3, true},
        {{1}, {"n\r"}, 1, false},
        {{2}, {"no\r"}, 1, false},
        {{1, 1}, {"\r", "N\r"}, 2, false},
    };
    for (const Case& c : cases) {
        programs.calls.clear();
        fs::remove(home_dir + "KESTROVA.LOG");
        g_session.session_downloads = 0;
        member_and_transfers(10, c.results);
        std::vector<std::pair<std::string, std::string>> steps{{PROTOCOL_PROMPT, "z"}};
        for (const std::string& a : c.answers)
            steps.push_back({RETRY_PROMPT, a});
        caller_answers(steps);
        sent();
        download_member("demo.zip", "notes.c", temp_dir.c_str());

        ASSERT_EQ(transfers().size(), size_t(c.attempts));
        std::string expected_log;
        for (int i = 0; i < c.attempts; ++i) {
            int r = c.results[size_t(i)];
            expected_log += r == 0 ? "  * Downloaded [" + work() + "]\r\n"
                                   : "  * Aborted transfer of [" + work() + "] Status " + std::to_string(r) + "\r\n";
        }
        EXPECT_EQ(log_text(), expected_log);
        EXPECT_EQ(g_session.session_downloads, c.counted ? 1 : 0);
        std::string out = sent();
        EXPECT_NE(out.find("\r\nFile transfer aborted!\r\nError in transfer, try again? "), std::string::npos);
        EXPECT_TRUE(entries(temp_dir).empty());
    }
}

TEST_F(DownloadTest, TheTransferProgramComesFromKestrdsz)
{
    struct Case {
        const char* variable;   // nullptr: not set
        const char* looked_up;
        Args argv;
        bool batch;
    } cases[] = {
        {nullptr, "dsz.com", {"dsz", "port", "2", "sx", temp_dir + "notes.c"}, false},
        {"SZSEND.EXE", "szsend.exe", {"SZSEND", "port", "2", "sx", temp_dir + "notes.c"}, false},
        {"mysend", "mysend", {"mysend", "port", "2", "sx", temp_dir + "notes.c"}, false},
        {"SEND.BAT", "send.bat", {"port", "2", "sx", temp_dir + "notes.c"}, true},
    };
    g_session.com_port = 2;
    for (const Case& c : cases) {
        if (c.variable != nullptr)
            ::setenv("KESTRDSZ", c.variable, 1);
        else
            ::unsetenv("KESTRDSZ");
        programs.calls.clear();
        programs.looked_up.clear();
        write_file(temp_dir + "notes.c", "x");
        EXPECT_EQ(run_dsz((temp_dir + "notes.c").c_str(), 'X'), 0);
        EXPECT_EQ(programs.looked_up, Args{c.looked_up});
        ASSERT_EQ(programs.calls.size(), 1u);
        EXPECT_EQ(programs.calls[0].path, std::string("/programs/") + c.looked_up);
        EXPECT_EQ(programs.calls[0].argv, c.argv) << c.looked_up;
        EXPECT_EQ(programs.calls[0].batch, c.batch);
    }
}

TEST_F(DownloadTest, ABatchProgramReportsFailureWithItsFile)
{
    ::setenv("KESTRDSZ", "send.bat", 1);
    write_file(temp_dir + "notes.c", "x");
    for (bool fails : {true, false}) {
        programs.on_run = [fails](const ProgramCall&) {
            if (fails)
                write_file("KESTRDSZ.ERR", "");
            return 7;   // the shell's own status counts for nothing
        };
        fs::remove(home_dir + "KESTROVA.LOG");
        EXPECT_EQ(run_dsz((temp_dir + "notes.c").c_str(), 'Z'), fails ? 1 : 0);
        EXPECT_FALSE(fs::exists(root / "KESTRDSZ.ERR"));
        EXPECT_EQ(log_text(), fails ? "  * Aborted transfer of [" + temp_dir + "notes.c] Status 1\r\n"
                                    : "  * Downloaded [" + temp_dir + "notes.c]\r\n");
    }
}

TEST_F(DownloadTest, AProgramThatCannotBeFoundIsAFailedTransfer)
{
    for (const char* variable : {"dsz.com", "send.bat", "/nowhere/dsz.com", "/nowhere/send.bat"}) {
        ::setenv("KESTRDSZ", variable, 1);
        programs.missing = {"dsz.com", "send.bat"};
        programs.calls.clear();
        fs::remove(home_dir + "KESTROVA.LOG");
        EXPECT_EQ(run_dsz((temp_dir + "notes.c").c_str(), 'Z'), -1) << variable;
        EXPECT_TRUE(programs.calls.empty());
        EXPECT_EQ(log_text(), "  * Aborted transfer of [" + temp_dir + "notes.c] Status -1\r\n");
    }
}

TEST_F(DownloadTest, AProgramNamedWithItsDirectoryIsTakenFromThere)
{
    fs::create_directory(root / "Bin");
    write_file(root / "Bin" / "MySend.Bat", "");
    std::string variable = root.string() + "/Bin/MySend.Bat";
    ::setenv("KESTRDSZ", variable.c_str(), 1);
    EXPECT_EQ(run_dsz((temp_dir + "notes.c").c_str(), 'Y'), 0);
    EXPECT_TRUE(programs.looked_up.empty());
    ASSERT_EQ(programs.calls.size(), 1u);
    EXPECT_TRUE(programs.calls[0].batch);
    EXPECT_EQ(programs.calls[0].path, variable);   // found again from the lower-case text
    EXPECT_EQ(programs.calls[0].argv, (Args{"port", "1", "sb", temp_dir + "notes.c"}));
}

TEST_F(DownloadTest, TheScreenIsPutAsideAndTheLineFlushedAroundTheTransfer)
{
    term_puts("some text\n", 3);
    int col, row;
    scr_wherexy(col, row);
    std::vector<std::string> before;
    for (int r = 1; r <= 25; ++r)
        before.push_back(screen.row_text(r));
    programs.on_run = [this](const ProgramCall&) {
        port.type("ZRQINIT junk from the caller's side");
        return 0;
    };
    run_dsz((temp_dir + "notes.c").c_str(), 'Z');
    ASSERT_EQ(programs.calls.size(), 1u);
    const std::vector<std::string>& during = programs.calls[0].screen_rows;
    int ready_row = row + 2;   // the message takes its blank line and its own line
    for (int r = ready_row; r <= 25; ++r)
        EXPECT_EQ(during[size_t(r - 1)], std::string(80, ' ')) << "row " << r;
    EXPECT_EQ(during[0], before[0]);
    EXPECT_EQ(screen.cursor_row(), ready_row);
    EXPECT_EQ(com_getc(), 0);   // nothing the caller's side sent is taken for a key
}

TEST_F(DownloadTest, AFileAlreadyInTheWorkDirectoryIsNotSent)
{
    write_file(temp_dir + "Notes.C", "the operator's");
    member_and_transfers(10, {0});
    download_member("demo.zip", "notes.c", temp_dir.c_str());
    EXPECT_EQ(sent(), "Cannot access " + temp_dir + "notes.c");
    EXPECT_TRUE(programs.calls.empty());
    EXPECT_EQ(read_file(temp_dir + "Notes.C"), "the operator's");
}

TEST_F(DownloadTest, AMemberThatWasNotExtractedIsReported)
{
    programs.missing.insert("pkunzip.exe");
    download_member("demo.zip", "notes.c", temp_dir.c_str());
    EXPECT_EQ(sent(), "Extracting [Notes.c] ...\r\nCannot access " + temp_dir + "notes.c");
}

TEST_F(DownloadTest, AFileHandedOverInTheWorkDirectoryIsSentAndAlwaysDeleted)
{
    for (const char* answer : {"z", "a"}) {
        write_file(temp_dir + "KESTRTMP.zip", "PK archive");
        programs.calls.clear();
        caller_answers({{PROTOCOL_PROMPT, answer}});
        download_member("", "KESTRTMP.zip", temp_dir.c_str());
        EXPECT_EQ(transfers().size(), std::string(answer) == "z" ? 1u : 0u);
        EXPECT_TRUE(entries(temp_dir).empty()) << answer;
    }
    sent();
    download_member("", "KESTRTMP.zip", temp_dir.c_str());
    EXPECT_EQ(sent(), "Cannot access " + temp_dir + "KESTRTMP.zip");
}

TEST_F(DownloadTest, AZooMemberIsFetchedIntoTheWorkDirectoryFirst)
{
    g_session.extractor = 5;
    member_and_transfers(10, {0});
    caller_answers({{PROTOCOL_PROMPT, "z"}});
    download_member("demo.zoo", "notes.c", temp_dir.c_str());
    ASSERT_EQ(transfers().size(), 1u);
    EXPECT_EQ(programs.calls[0].argv, (Args{"zoo", "-e", "demo.zoo", "Notes.c"}));
    EXPECT_EQ(transfers()[0].argv, (Args{"dsz", "port", "1", "sz", work()}));
    EXPECT_EQ(g_session.session_downloads, 1);
    EXPECT_EQ(entries(root), (std::vector<std::string>{"home", "tmp"}));
    EXPECT_TRUE(entries(temp_dir).empty());
}

TEST_F(DownloadTest, ACallerWhoNeverChoosesAProtocolIsTimedOutAndLeavesNoFile)
{
    member_and_transfers(10, {0});
    console.on_idle = [this] { clock.advance(1); };
    try {
        download_member("demo.zip", "notes.c", temp_dir.c_str());
        ADD_FAILURE() << "the door did not end";
    } catch (const DoorEnded& e) {
        EXPECT_EQ(e.code, 3);
    }
    EXPECT_TRUE(entries(temp_dir).empty());
    EXPECT_TRUE(transfers().empty());
}

TEST_F(DownloadTest, AMemberWithoutAFileNameIsRefused)
{
    download_member("demo.zip", "docs/..", temp_dir.c_str());
    EXPECT_EQ(sent(), "That file is not listed!");
    EXPECT_TRUE(programs.calls.empty());
}

}  // namespace
}  // namespace kestrova::testing
