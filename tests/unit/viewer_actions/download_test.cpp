/*
 * Takes one archive member through the whole download: extraction into the work directory, the
 * time estimate, the choice of protocol, the transfer program, the log, the counters and the
 * removal of the file. Archiver and transfer program are both played by the handler
 * programs.on_run, which tells them apart by whether the call has an extraction target. Some tests
 * drive download_member from end to end with scripted answers, others call run_dsz directly on a
 * file they wrote, to look at the command line, the result and the log line. Calls, log and
 * session counters pile up within a test, so loops over cases clear what they are going to count.
 * The last fixture repeats the path in local mode, where the file is copied and no transfer
 * program runs.
 */
#include "actions_fixture.h"

#include "viewer/download.h"
#include "viewer/member_actions.h"

namespace kestrova::testing {
namespace {

using Args = std::vector<std::string>;

class DownloadTest : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        set_catalogue(4, {"NOTES.C"});
    }

    // Extraction writes a member of size bytes; the transfer program gives the results in
    // turn, and each transfer notes what the file it was handed held.
    void member_and_transfers(size_t size, std::vector<int> results, std::function<void()> during = {})
    {
        // The listed size is set to match what the extraction will write, so the catalogue and the
        // file agree.
        catalogue.members[0].size = int64_t(size);
        // The counter n lives in the stored handler and moves on with each transfer, which is why
        // the lambda is mutable. Calling this method again installs a new handler that starts at
        // the first result.
        programs.on_run = [this, size, results, during, n = size_t(0)](const ProgramCall& c) mutable {
            // An empty target means the call is no extraction, and so it is taken for the
            // transfer.
            std::string target = extraction_target(c);
            if (!target.empty()) {
                write_file(target, std::string(size, 'x'));
                return 0;
            }
            // The file is read while the program "runs", because the download deletes it
            // afterwards.
            transferred.push_back(read_file(as_found_by(c, c.argv.back())));
            if (during)
                during();
            // Once the results are used up every further transfer succeeds, so a test that counts
            // on failure must list one result for each attempt.
            return n < results.size() ? results[n++] : 0;
        };
    }

    void download() { download_member("demo.zip", catalogue, catalogue.member(1), temp_dir); }

    // Picks the transfers out of all recorded calls, so tests can count them without caring
    // whether an extraction came first.
    std::vector<ProgramCall> transfers()
    {
        std::vector<ProgramCall> out;
        for (const ProgramCall& c : programs.calls)
            if (extraction_target(c).empty())
                out.push_back(c);
        return out;
    }

    // The path under the name the member is asked by, in lower case, as the log shows it. The
    // archiver's file is NOTES.C, which is what the transfer program is handed.
    std::string work() { return temp_dir + "notes.c"; }

    std::vector<std::string> transferred;
};

// Only the end of each prompt is given, as that is where the output stands when an answer is due.
constexpr const char* PROTOCOL_PROMPT = "[A]bort? ";
constexpr const char* RETRY_PROMPT = "try again? ";

// The rows fix a rate per minute for each speed code: 13680 bytes for 0 and 6, 1719 for 2, 6480
// for 4, 54720 for 1 and 8. Seconds are rounded down: at code 2, 1718 bytes come to 59.97 seconds
// and show as 00:59. For 40000000 bytes the product with 60 is 2.4 billion, more than a signed
// 32-bit number holds.
TEST_F(DownloadTest, TheEstimateFollowsTheCallersSpeed)
{
    struct Case {
        uint8_t baud_code;
        int64_t length;
        const char* line;
        // Whole minutes, with the seconds dropped: 01:30 on the line is returned as 1.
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
    // One byte short of a kilobyte, so the download counts as a file but adds nothing to the
    // kilobyte counters.
    member_and_transfers(1023, {0});
    caller_answers({{PROTOCOL_PROMPT, "z"}});
    g_session.daily_downloads = 4;
    // The largest signed 16-bit value, so that counting one more download shows the wrap.
    g_session.total_downloads = 32767;
    g_session.session_downloads = 1;
    g_session.daily_kbytes = 100;
    g_session.session_kbytes = 7;

    download();

    // The full output is compared, which fixes the order of the steps as well: extraction,
    // estimate, protocol, ready message, result.
    EXPECT_EQ(sent(), "Extracting [Notes.c] ...\r\n"
                      "\r\nTransfer Time: 00:01 seconds\r\n"
                      "\r\nProtocol [X]modem, [Y]modem, [Z]modem, [A]bort? "
                      "\r\nReady to send [ notes.c ] using Zmodem\r\n"
                      "\r\nFile transfer successfully completed!\r\n");
    ASSERT_EQ(transfers().size(), 1u);
    EXPECT_EQ(transfers()[0].path, "/programs/dsz.com");
    // The transfer program gets the file as the archiver made it; the log names it as asked.
    EXPECT_EQ(transfers()[0].argv, (Args{"dsz", "port", "1", "sz", temp_dir + "NOTES.C"}));
    EXPECT_EQ(g_session.daily_downloads, 5);
    EXPECT_EQ(g_session.total_downloads, -32768);   // 16 bits wide
    EXPECT_EQ(g_session.session_downloads, 2);
    EXPECT_EQ(g_session.daily_kbytes, 100);          // under 1024 bytes adds no kilobyte
    EXPECT_EQ(g_session.session_kbytes, 7);
    EXPECT_EQ(log_text(), "  * Downloaded [" + work() + "]\r\n");
    EXPECT_TRUE(entries(temp_dir).empty());
}

// A name longer than its line has room for is cut, marked, wherever the download names it:
// no line reaches the last column of the caller's 80-column terminal.
TEST_F(DownloadTest, ALongNameIsCutToItsLinesRoom)
{
    // 98 characters, more than either line below has room for.
    const std::string name = "the-" + std::string(90, 'x') + ".txt";
    set_catalogue(4, {name});
    member_and_transfers(10, {0});
    caller_answers({{PROTOCOL_PROMPT, "z"}});
    download();
    std::string got = sent();
    // Both lines come out at 79 columns. Here 12 characters stand before the name, 62 are left for
    // it with its mark, and 5 follow; in the ready line it is 16, 48 and 15, so the same name is
    // cut shorter there.
    EXPECT_NE(got.find("Extracting [The-" + std::string(57, 'x') + "\xaf] ...\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("Ready to send [ the-" + std::string(43, 'x') + "\xaf ] using Zmodem\r\n"), std::string::npos)
        << got;
    // Walks from one line end to the next and measures what lies between, so lines that do not
    // carry the name are checked too.
    for (size_t from = 0, end; (end = got.find("\r\n", from)) != std::string::npos; from = end + 2)
        EXPECT_LT(end - from, 80u) << got.substr(from, end - from);
    EXPECT_EQ(transfers().size(), 1u);
}

// 3071 bytes are one short of three kilobytes and count as 2, as the rest is dropped and not
// rounded.
TEST_F(DownloadTest, KilobytesAreWholeKilobytesOfTheFile)
{
    member_and_transfers(2047 + 1024, {0});
    caller_answers({{PROTOCOL_PROMPT, "x"}});
    download();
    EXPECT_EQ(g_session.daily_kbytes, 2);
    EXPECT_EQ(g_session.session_kbytes, 2);
    EXPECT_EQ(transfers()[0].argv[3], "sx");
}

// The estimate for 136800 bytes at speed code 6 is exactly 10 minutes. With 9 left the download is
// refused before the protocol is asked; with 10 it goes on, so equal is enough.
TEST_F(DownloadTest, TheTimeLeftMustCoverTheEstimate)
{
    g_session.baud_code = 6;
    for (int limit : {9, 10}) {
        member_and_transfers(136800, {0});
        // The caller aborts at the prompt, so neither turn gets as far as a transfer; the protocol
        // prompt itself is what tells them apart.
        caller_answers({{PROTOCOL_PROMPT, "a"}});
        g_session.time_limit = int16_t(limit);
        sent();
        download();
        std::string out = sent();
        bool refused = out.find("\r\nTransfer Time: 10:00 seconds\r\nInsufficient time remaining to download notes.c") !=
                       std::string::npos;
        EXPECT_EQ(refused, limit == 9);
        EXPECT_EQ(out.find("Protocol") != std::string::npos, limit == 10);
        EXPECT_TRUE(transfers().empty());
        EXPECT_TRUE(entries(temp_dir).empty());
    }
}

// Any other key, Return included, brings the prompt again: three keys make three prompts, and only
// the third starts a transfer.
TEST_F(DownloadTest, OnlyXYZAndAEndTheProtocolChoice)
{
    member_and_transfers(10, {0});
    caller_answers({{PROTOCOL_PROMPT, "q"}, {PROTOCOL_PROMPT, "\r"}, {PROTOCOL_PROMPT, "y"}});
    download();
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

// The capital letter is typed on purpose, as the other tests answer in small ones. The member has
// been extracted by then and must still be removed.
TEST_F(DownloadTest, AbortAtTheProtocolPromptSendsNothingAndLogsNothing)
{
    member_and_transfers(10, {0});
    caller_answers({{PROTOCOL_PROMPT, "A"}});
    download();
    EXPECT_TRUE(transfers().empty());
    EXPECT_EQ(log_text(), "");
    EXPECT_TRUE(entries(temp_dir).empty());
    EXPECT_EQ(g_session.session_downloads, 0);
}

// An empty answer means yes, and no is taken as one letter or as the word. Each attempt writes its
// own log line, but a download counts once however many attempts it took: results 1, 3, 0 give two
// aborted lines, one downloaded line and a count of 1.
TEST_F(DownloadTest, AFailedTransferIsRetriedUntilItWorksOrTheCallerSaysNo)
{
    struct Case {
        // What the transfer program returns, attempt by attempt; 0 is success and any other value
        // a failure.
        std::vector<int> results;
        std::vector<std::string> answers;
        int attempts;
        bool counted;
        bool time_runs_out = false;   // the transfer takes the rest of the call's time
    } cases[] = {
        {{1, 0}, {"\r"}, 2, true},
        {{1, 3, 0}, {"y\r", "yes"}, 3, true},
        {{1}, {"n\r"}, 1, false},
        {{2}, {"no\r"}, 1, false},
        {{1, 1}, {"\r", "N\r"}, 2, false},
        // No retry once the time is up: the command loop ends the call.
        {{-1}, {}, 1, false, true},
    };
    for (const Case& c : cases) {
        // The calls and the log are checked per case, so what the case before left must go first.
        programs.calls.clear();
        fs::remove(home_dir + "KESTROVA.LOG");
        g_session.session_downloads = 0;
        // Puts back the time, so that each case starts with the call well inside its limit.
        clock.set(1000);
        std::function<void()> during;
        // Moves the clock to the deadline while the transfer runs, so the time is already up when
        // the failure is handled.
        if (c.time_runs_out)
            during = [this] { clock.set(call_deadline()); };
        member_and_transfers(10, c.results, during);
        // The protocol is answered once and only retry prompts follow: a retry repeats the
        // transfer with the protocol already chosen.
        std::vector<std::pair<std::string, std::string>> steps{{PROTOCOL_PROMPT, "z"}};
        for (const std::string& a : c.answers)
            steps.push_back({RETRY_PROMPT, a});
        caller_answers(steps);
        sent();
        download();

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
        EXPECT_NE(out.find("\r\nFile transfer aborted!\r\n"), std::string::npos);
        // Every case fails at least once, so the retry prompt is missing only where the time has
        // run out.
        EXPECT_EQ(out.find("Error in transfer, try again? ") != std::string::npos, !c.time_runs_out);
        EXPECT_TRUE(entries(temp_dir).empty());
    }
}

// The program is looked up in lower case, but its first argument keeps the letters of the variable
// and loses the extension: SZSEND.EXE is looked up as szsend.exe and called as SZSEND. A batch
// file gets the arguments alone, without a program name in front. With the variable unset it is
// dsz.com.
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
    g_session.start_time = 5000;
    for (const Case& c : cases) {
        // The environment belongs to the whole process, so the unset case has to remove the
        // variable and not just leave it alone.
        if (c.variable != nullptr)
            ::setenv("KESTRDSZ", c.variable, 1);
        else
            ::unsetenv("KESTRDSZ");
        programs.calls.clear();
        programs.looked_up.clear();
        write_file(temp_dir + "notes.c", "x");
        EXPECT_EQ(run_dsz(temp_dir + "notes.c", 'X'), 0);
        EXPECT_EQ(programs.looked_up, Args{c.looked_up});
        ASSERT_EQ(programs.calls.size(), 1u);
        EXPECT_EQ(programs.calls[0].path, std::string("/programs/") + c.looked_up);
        EXPECT_EQ(programs.calls[0].argv, c.argv) << c.looked_up;
        // Batch files are marked in the call because their outcome is judged differently from that
        // of a program.
        EXPECT_EQ(programs.calls[0].batch, c.batch);
        // Ended when the call's time is up, wherever it runs.
        EXPECT_EQ(programs.calls[0].child.limits.deadline, 5000 + 60 * 60) << c.looked_up;
        EXPECT_EQ(programs.calls[0].child.cwd, "") << c.looked_up;
    }
}

// The viewer asks for the relay where the line has one, for the transfer program only.
TEST_F(DownloadTest, TheTransferRunsBehindTheRelayWhereTheLineHasOne)
{
    // The loop starts without the relay, so a setting left over from the first turn can't make the
    // second one pass.
    for (bool relaying : {false, true}) {
        programs.calls.clear();
        programs.relaying = relaying;
        member_and_transfers(10, {0});
        caller_answers({{PROTOCOL_PROMPT, "z"}});
        download();
        ASSERT_EQ(programs.calls.size(), 2u) << relaying;
        EXPECT_FALSE(programs.calls[0].relayed) << "the archiver";
        EXPECT_EQ(programs.calls[1].relayed, relaying);
        // The counter is not reset between the turns, hence 1 and then 2.
        EXPECT_EQ(g_session.session_downloads, relaying ? 2 : 1);
    }
}

// After a transfer whose whole Zmodem close the relay saw, the receiver's closing headers
// that still come are no keys; after any other transfer the line was waited on until quiet,
// and what comes later is keys again.
TEST_F(DownloadTest, AfterAWholeZmodemCloseOnlyItsRestIsDropped)
{
    // The literal is split after the escape because the B that follows is a hex digit and would be
    // read as part of it.
    const std::string zfin = "**\x18" "B0800000000022d\r\x8a";
    programs.relaying = true;
    write_file(temp_dir + "notes.c", "x");
    for (bool closed : {true, false}) {
        programs.zmodem_closed = closed;
        EXPECT_EQ(run_dsz(temp_dir + "notes.c", 'Z'), 0);
        // One more key follows directly behind the header, to show that dropping stops at the
        // header's end and does not eat what the caller types next.
        port.type(zfin + "d");
        std::string keys;
        // com_getc gives 0 when nothing is waiting, which ends the loop.
        for (uint8_t k; (k = com_getc()) != 0;)
            keys += char(k);
        EXPECT_EQ(keys, closed ? "d" : zfin + "d") << closed;
    }
}

// A batch file reports failure by leaving KESTRDSZ.ERR in the current directory. Its presence
// gives result 1 and its absence 0, although the handler returns 7 both times. The file is removed
// after it is read, or the next transfer would count as failed too.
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
        EXPECT_EQ(run_dsz(temp_dir + "notes.c", 'Z'), fails ? 1 : 0);
        EXPECT_FALSE(fs::exists(root / "KESTRDSZ.ERR"));
        EXPECT_EQ(log_text(), fails ? "  * Aborted transfer of [" + temp_dir + "notes.c] Status 1\r\n"
                                    : "  * Downloaded [" + temp_dir + "notes.c]\r\n");
    }
}

// A caller who leaves during a transfer did not get the file, whatever the program or a
// batch file reports: the transfer failed and is never logged as a download.
TEST_F(DownloadTest, AHangUpDuringATransferIsAFailedTransfer)
{
    // Three things decide the result. A lost carrier gives -1 even where the program reports 0; a
    // batch file that ran to its end is judged by its error file, so status 7 without one is
    // success; a status of -1 stays a failure for a batch file as well.
    struct Case {
        const char* program;
        int status;          // what the run reports
        bool error_file;     // a batch file wrote KESTRDSZ.ERR
        bool caller_leaves;  // during the transfer
        int result;
    } cases[] = {
        {"dsz.com", 0, false, false, 0},
        {"dsz.com", 0, false, true, -1},
        {"send.bat", 7, false, false, 0},
        {"send.bat", 0, true, false, 1},
        // A shell that was ended (the caller hung up, the time ran out) wrote no error file.
        {"send.bat", -1, false, false, -1},
        {"send.bat", 0, false, true, -1},
    };
    write_file(temp_dir + "notes.c", "x");
    for (const Case& c : cases) {
        ::setenv("KESTRDSZ", c.program, 1);
        // An earlier case may have dropped the carrier, and the next one must start with the
        // caller on the line.
        port.has_carrier = true;
        programs.on_run = [this, &c](const ProgramCall&) {
            if (c.error_file)
                write_file("KESTRDSZ.ERR", "");
            // The carrier goes while the program runs and not before, so the transfer has been
            // started when the caller leaves.
            if (c.caller_leaves)
                port.has_carrier = false;
            return c.status;
        };
        fs::remove(home_dir + "KESTROVA.LOG");
        EXPECT_EQ(run_dsz(temp_dir + "notes.c", 'Z'), c.result) << c.program << " " << c.status;
        // The status in the log is the result decided on, not the one the program returned: a
        // hang-up with program status 0 is logged as Status -1.
        EXPECT_EQ(log_text(), c.result == 0 ? "  * Downloaded [" + temp_dir + "notes.c]\r\n"
                                            : "  * Aborted transfer of [" + temp_dir + "notes.c] Status " +
                                                  std::to_string(c.result) + "\r\n")
            << c.program << " " << c.status;
        EXPECT_FALSE(fs::exists(root / "KESTRDSZ.ERR"));
    }
}

// While the member is in the work directory a note there names it, for the next start
// should this call be killed; the note goes with the file.
TEST_F(DownloadTest, TheMemberIsNotedInTheWorkDirectoryWhileItIsThere)
{
    // The note's name holds the process number, so the test builds it from its own.
    std::string note = ".kestrova-work-" + std::to_string(::getpid());
    std::vector<std::string> noted;
    programs.on_run = [&](const ProgramCall& c) {
        std::string target = extraction_target(c);
        if (!target.empty())
            write_file(target, "x");
        // The note is read from inside each program run, the only moments at which it can be seen;
        // after the download both it and the file are gone.
        noted.push_back(read_file(temp_dir + note));
        return 0;
    };
    caller_answers({{PROTOCOL_PROMPT, "z"}});
    download();
    EXPECT_EQ(noted, (std::vector<std::string>{"notes.c\n", "notes.c\n"}));   // extracting, sending
    EXPECT_TRUE(entries(temp_dir).empty());
}

// Covers a name that is looked up and a full path that leads nowhere, each for a program and for a
// batch file. All give -1 and a log line without starting anything. For a batch file this matters
// most, as a run that never happened leaves no error file and would otherwise look like success.
TEST_F(DownloadTest, AProgramThatCannotBeFoundIsAFailedTransfer)
{
    for (const char* variable : {"dsz.com", "send.bat", "/nowhere/dsz.com", "/nowhere/send.bat"}) {
        ::setenv("KESTRDSZ", variable, 1);
        programs.missing = {"dsz.com", "send.bat"};
        programs.calls.clear();
        fs::remove(home_dir + "KESTROVA.LOG");
        EXPECT_EQ(run_dsz(temp_dir + "notes.c", 'Z'), -1) << variable;
        EXPECT_TRUE(programs.calls.empty());
        EXPECT_EQ(log_text(), "  * Aborted transfer of [" + temp_dir + "notes.c] Status -1\r\n");
    }
}

// A variable that holds a directory skips the lookup, which is why looked_up stays empty. The
// mixed letter case in the directory and file names checks that the real file is found on a file
// system that tells case apart.
TEST_F(DownloadTest, AProgramNamedWithItsDirectoryIsTakenFromThere)
{
    fs::create_directory(root / "Bin");
    write_file(root / "Bin" / "MySend.Bat", "");
    std::string variable = root.string() + "/Bin/MySend.Bat";
    ::setenv("KESTRDSZ", variable.c_str(), 1);
    EXPECT_EQ(run_dsz(temp_dir + "notes.c", 'Y'), 0);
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
    // The cursor's row is noted before the transfer, as the rows expected below are counted from
    // it.
    scr_wherexy(col, row);
    std::vector<std::string> before;
    for (int r = 1; r <= 25; ++r)
        before.push_back(screen.row_text(r));
    // The bytes arrive while the program runs, so they are waiting on the line when it ends. They
    // have to be thrown away, or the viewer would take them as typed answers.
    programs.on_run = [this](const ProgramCall&) {
        port.type("ZRQINIT junk from the caller's side");
        return 0;
    };
    run_dsz(temp_dir + "notes.c", 'Z');
    ASSERT_EQ(programs.calls.size(), 1u);
    // The screen as recorded at the moment the program was started, not as it is now.
    const std::vector<std::string>& during = programs.calls[0].screen_rows;
    int ready_row = row + 2;   // the message takes its blank line and its own line
    // Rows count from 1 and the vector from 0, hence r - 1. Everything from the row below the
    // message down must be blank during the transfer, while the top row keeps its text.
    for (int r = ready_row; r <= 25; ++r)
        EXPECT_EQ(during[size_t(r - 1)], std::string(80, ' ')) << "row " << r;
    EXPECT_EQ(during[0], before[0]);
    EXPECT_EQ(screen.cursor_row(), ready_row);
    EXPECT_EQ(com_getc(), 0);   // nothing the caller's side sent is taken for a key
}

// What a call that was killed may leave at the work path goes; the member is what is sent.
TEST_F(DownloadTest, WhatWasLeftAtTheWorkPathIsReplacedByTheMember)
{
    // Stands outside the work directory, as the target of the link. An extraction that wrote
    // through the link would change it, and a transfer of the old link would send it to the
    // caller.
    write_file(root / "secret", "secret");
    struct Case {
        const char* what;
        std::function<void()> leave;
    } cases[] = {
        {"a file", [this] { write_file(temp_dir + "Notes.C", "left over"); }},
        {"a link to a file outside", [this] { fs::create_symlink(root / "secret", temp_dir + "NOTES.C"); }},
    };
    for (const Case& c : cases) {
        c.leave();
        programs.calls.clear();
        transferred.clear();
        fs::remove(home_dir + "KESTROVA.LOG");
        member_and_transfers(10, {0});
        caller_answers({{PROTOCOL_PROMPT, "z"}});
        download();
        // Ten x's are the extracted member; "left over" or "secret" here would mean that the old
        // entry was sent in its place.
        EXPECT_EQ(transferred, std::vector<std::string>{std::string(10, 'x')}) << c.what;
        EXPECT_EQ(log_text(), "  * Downloaded [" + work() + "]\r\n") << c.what;
        EXPECT_TRUE(entries(temp_dir).empty()) << c.what;
        EXPECT_EQ(read_file(root / "secret"), "secret") << c.what;
    }
}

TEST_F(DownloadTest, AMemberThatWasNotExtractedIsReported)
{
    // Without the archiver no file appears, and the download ends at the access message: no
    // estimate, no protocol prompt.
    programs.missing.insert("pkunzip.exe");
    download();
    EXPECT_EQ(sent(), "Extracting [Notes.c] ...\r\nCannot access notes.c");
}

// download_work_file starts from a file that is already there, with no extraction. It owns the
// file once called: it is deleted after a transfer and after an abort alike, so the last call
// below, for the same path, finds nothing.
TEST_F(DownloadTest, AFileHandedOverInTheWorkDirectoryIsSentAndAlwaysDeleted)
{
    for (const char* answer : {"z", "a"}) {
        write_file(temp_dir + "KESTRTMP.zip", "PK archive");
        programs.calls.clear();
        caller_answers({{PROTOCOL_PROMPT, answer}});
        download_work_file(temp_dir + "KESTRTMP.zip", "KESTRTMP.zip");
        EXPECT_EQ(transfers().size(), std::string(answer) == "z" ? 1u : 0u);
        EXPECT_TRUE(entries(temp_dir).empty()) << answer;
    }
    sent();
    download_work_file(temp_dir + "KESTRTMP.zip", "KESTRTMP.zip");
    EXPECT_EQ(sent(), "Cannot access KESTRTMP.zip");
}

// This archiver's command line names no target directory, so it is started in the work directory,
// and the archive is given by its full path because a relative one would no longer lead to it.
// Were it run in the current directory, it would write there, where a file of nearly the same name
// must stay untouched.
TEST_F(DownloadTest, AZooMemberIsExtractedInTheWorkDirectory)
{
    set_catalogue(5, {"NOTES.C"});
    write_file(root / "Notes.c", "the operator's own");
    member_and_transfers(10, {0});
    caller_answers({{PROTOCOL_PROMPT, "z"}});
    download_member("demo.zoo", catalogue, catalogue.member(1), temp_dir);
    ASSERT_EQ(transfers().size(), 1u);
    EXPECT_EQ(programs.calls[0].argv, (Args{"zoo", "-e", root.string() + "/demo.zoo", "NOTES.C"}));
    EXPECT_EQ(programs.calls[0].child.cwd, temp_dir);
    EXPECT_EQ(transfers()[0].argv, (Args{"dsz", "port", "1", "sz", temp_dir + "NOTES.C"}));
    EXPECT_EQ(transferred, std::vector<std::string>{std::string(10, 'x')});
    EXPECT_EQ(g_session.session_downloads, 1);
    // The current directory holds just what was there before, so nothing was unpacked into it on
    // the way.
    EXPECT_EQ(entries(root), (std::vector<std::string>{"Notes.c", "home", "tmp"}));
    EXPECT_EQ(read_file(root / "Notes.c"), "the operator's own");
    EXPECT_TRUE(entries(temp_dir).empty());
}

// The door ends by an exception out of the prompt, with the member already extracted, so the
// removal of the file has to work while the exception passes through.
TEST_F(DownloadTest, ACallerWhoNeverChoosesAProtocolIsTimedOutAndLeavesNoFile)
{
    member_and_transfers(10, {0});
    // Each idle turn counts as a second, so the time-out comes at once and not after a real wait.
    console.on_idle = [this] { clock.advance(1); };
    try {
        download();
        // Reached only when the download returns normally; without it the test would pass although
        // no time-out came.
        ADD_FAILURE() << "the door did not end";
    } catch (const DoorEnded& e) {
        EXPECT_EQ(e.code, 3);
    }
    EXPECT_TRUE(entries(temp_dir).empty());
    EXPECT_TRUE(transfers().empty());
}

// Nobody is on a line in local mode: the operator chooses at the console, and the file is
// copied into downloads/ in the current directory, no program started.
class LocalDownloadTest : public DownloadTest {
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        // Set after the base fixture has prepared the session. Answers go in at the console from
        // here on, so the scripted caller answers of the other tests are not used.
        g_session.local_mode = 1;
        console.on_idle = [this] {
            const std::string& out = console.shown;
            // The retry prompt is answered with no, so a copy that can't succeed is tried once and
            // not for ever.
            for (const auto& [prompt, key] : {std::pair{PROTOCOL_PROMPT, "z"}, std::pair{RETRY_PROMPT, "n\r"}}) {
                size_t n = std::strlen(prompt);
                // A prompt is answered when no key is waiting and the output ends with it. The
                // length is compared as well because the handler runs again and again while the
                // same prompt stands, and would otherwise type its answer each time.
                if (console.keys.empty() && out.size() >= n && out.compare(out.size() - n, n, prompt) == 0 &&
                    out.size() != answered_at) {
                    console.type(key);
                    answered_at = out.size();
                }
            }
        };
    }
    size_t answered_at = 0;
};

// The first two cases copy, making the directory or replacing the older file; in the other two
// something of the wrong kind is in the way, and the transfer fails with status 1. Either way the
// work directory ends empty and nothing goes to the line.
TEST_F(LocalDownloadTest, TheFileIsCopiedIntoDownloadsOrTheTransferFails)
{
    const fs::path downloads = root / "downloads";
    struct Case {
        const char* what;
        std::function<void()> before;
        bool copied;
    } cases[] = {
        {"no downloads directory yet", [] {}, true},
        {"an older copy there", [&] { fs::create_directory(downloads); write_file(downloads / "notes.c", "older"); },
         true},
        {"downloads is a file", [&] { write_file(downloads, "a file"); }, false},
        {"the copy's name is a directory", [&] { fs::create_directories(downloads / "notes.c"); }, false},
    };
    for (const Case& c : cases) {
        // Removes a directory with its contents or a plain file, whichever the case before left
        // under that name.
        fs::remove_all(downloads);
        c.before();
        programs.calls.clear();
        fs::remove(home_dir + "KESTROVA.LOG");
        g_session.session_downloads = 0;
        console.take_shown();
        // Taking the shown text starts the output anew, so a prompt could end at the same length
        // as in the case before and be passed over if the old mark stayed.
        answered_at = 0;
        // No results are needed, as the transfer program is never called here; the handler only
        // extracts.
        member_and_transfers(10, {});
        download();

        std::string shown = console.take_shown();
        EXPECT_EQ(programs.calls.size(), 1u) << c.what;   // the extraction only
        EXPECT_EQ(sent(), "") << c.what;
        EXPECT_TRUE(entries(temp_dir).empty()) << c.what;
        if (c.copied) {
            EXPECT_NE(shown.find("\r\nReady to send [ notes.c ] using Zmodem\r\nCopied to [downloads/notes.c]\r\n"
                                 "\r\nFile transfer successfully completed!\r\n"),
                      std::string::npos)
                << c.what;
            EXPECT_EQ(entries(downloads), std::vector<std::string>{"notes.c"}) << c.what;
            EXPECT_EQ(read_file(downloads / "notes.c"), std::string(10, 'x')) << c.what;
            EXPECT_EQ(log_text(), "  * Downloaded [" + work() + "]\r\n") << c.what;
            EXPECT_EQ(g_session.session_downloads, 1) << c.what;
        } else {
            EXPECT_EQ(shown.find("Copied to"), std::string::npos) << c.what;
            EXPECT_NE(shown.find("\r\nFile transfer aborted!\r\nError in transfer, try again? "), std::string::npos)
                << c.what;
            EXPECT_EQ(log_text(), "  * Aborted transfer of [" + work() + "] Status 1\r\n") << c.what;
            EXPECT_EQ(g_session.session_downloads, 0) << c.what;
            // What stood in the way is as it was, and no part of a copy is left beside it.
            if (fs::is_directory(downloads)) {
                // A partly written copy under some other name would show up in this list.
                EXPECT_EQ(entries(downloads), std::vector<std::string>{"notes.c"}) << c.what;
                EXPECT_TRUE(fs::is_directory(downloads / "notes.c")) << c.what;
                EXPECT_TRUE(fs::is_empty(downloads / "notes.c")) << c.what;
            } else {
                EXPECT_EQ(read_file(downloads), "a file") << c.what;
            }
        }
        // The name downloads is there in every case, made by the copy or by the case itself;
        // anything more would be a file left in the current directory.
        EXPECT_EQ(entries(root), (std::vector<std::string>{"downloads", "home", "tmp"})) << c.what;
    }
}

}  // namespace
}  // namespace kestrova::testing
