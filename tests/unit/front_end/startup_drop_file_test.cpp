// -f names the caller's drop file or the directory that holds it; -k the caller's
// character set. Both are settled at start-up, before anything reaches the caller.
#include "front_end/caller_import.h"
#include "front_end/startup.h"
#include "kit/charset.h"
#include "records/session_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrova;

namespace {

// Home and node are separate directories: the home holds the program's own files, while the node
// is the current directory and takes the drop files. Both names have mixed case, so a path that
// was lower-cased on the way would no longer match the expected one. The character set variable is
// cleared before and after each test because start-up sets it for the whole process.
class StartupDropFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/KestrovaHome-XXXXXX";
        home_ = std::string(::mkdtemp(tmpl)) + "/";
        std::ofstream(home_ + "VIEW.OVL") << "";
        char ntmpl[] = "/tmp/KestrovaNode-XXXXXX";
        node_ = ::mkdtemp(ntmpl);
        old_ = fs::current_path();
        fs::current_path(node_);
        ::unsetenv(CHARSET_VARIABLE);
    }
    void TearDown() override
    {
        fs::current_path(old_);
        fs::remove_all(home_);
        fs::remove_all(node_);
        ::unsetenv(CHARSET_VARIABLE);
    }
    // front_end_startup also fills the global g_session, so a test reads its results from the
    // returned value and from that record. Only the last run's output is kept.
    StartResult run(const std::vector<std::string>& words)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        StartResult r = front_end_startup(words, home_ + "KESTROVA.EXE");
        err_ = testing::internal::GetCapturedStderr();
        out_ = testing::internal::GetCapturedStdout();
        return r;
    }
    void put(const std::string& name, const std::string& text)
    {
        std::ofstream(node_ + "/" + name, std::ios::binary) << text;
    }
    std::string home_, node_, out_, err_;
    fs::path old_;
};

// The third line is the rate, the sixth the caller's name and the ninth the minutes left; the
// tests below rely on 38400, JOE CALLER and 20.
const char* DOOR32 = "2\r\n7\r\n38400\r\nBBS\r\n42\r\nJOE CALLER\r\nJoe\r\n50\r\n20\r\n1\r\n1\r\n";

}  // namespace

TEST_F(StartupDropFile, AFileIsReadAtStartUp)
{
    put("DOOR32.SYS", DOOR32);
    // The path keeps its letter case: Linux directories are not case-blind.
    StartResult r = run({"x.zip", "com1", "-F" + node_ + "/DOOR32.SYS", "-t30"});
    ASSERT_EQ(r.kind, StartKind::Fresh) << err_;
    EXPECT_EQ(out_ + err_, "");
    // drop is empty when no -f was given, so it has to be checked before it is used.
    ASSERT_TRUE(r.drop);
    EXPECT_EQ(r.drop->kind, DropFileKind::door32);
    EXPECT_EQ(r.drop->path, node_ + "/DOOR32.SYS");
    EXPECT_EQ(r.drop->caller.name, "JOE CALLER");
    EXPECT_EQ(r.drop->caller.minutes_left, 20);
    EXPECT_EQ(r.port_word, "com1");
    EXPECT_FALSE(r.ansi_chosen);
    // Nothing of the caller is taken before the options file has had its say.
    EXPECT_STREQ(g_session.user_name, "");
    // The limit is the 30 of -t30 and not the 20 minutes of the drop file, which so far sit only
    // in r.drop.
    EXPECT_EQ(g_session.time_limit, 30);
}

TEST_F(StartupDropFile, ADirectoryGivesItsFirstDropFile)
{
    // The three files are created in the reverse of the order in which they are preferred, so
    // DOOR.SYS must win by rank and not by age. It is found whatever its letter case, and the path
    // comes back as spelled on the disk.
    put("dorinfo1.def", "BBS\r\n");
    put("callinfo.bbs", "X\r\n");
    put("Door.Sys", "COM1:\r\n");
    StartResult r = run({"x.zip", "-f" + node_});
    ASSERT_EQ(r.kind, StartKind::Fresh) << err_;
    ASSERT_TRUE(r.drop);
    EXPECT_EQ(r.drop->kind, DropFileKind::door_sys);
    EXPECT_EQ(r.drop->path, node_ + "/Door.Sys");
}

TEST_F(StartupDropFile, MissingOrWrongDropFilesEndTheStartUpWithOneLine)
{
    fs::create_directory(node_ + "/empty");
    put("chain.txt", "x");
    ASSERT_EQ(::mkfifo((node_ + "/DOOR.SYS").c_str(), 0600), 0);   // reading it would hang
    struct Case {
        std::string word;
        std::string error;
    } cases[] = {
        {"-f" + node_ + "/nowhere/DOOR32.SYS", "Cannot read drop file " + node_ + "/nowhere/DOOR32.SYS: no such file or directory\n"},
        {"-f" + node_ + "/empty", "No drop file (DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF, CALLINFO.BBS) in " + node_ + "/empty\n"},
        {"-f" + node_ + "/chain.txt", "Not a drop file (DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF, CALLINFO.BBS): " + node_ + "/chain.txt\n"},
        {"-f" + node_ + "/DOOR.SYS", "Cannot read drop file " + node_ + "/DOOR.SYS: not a file\n"},
        {"-f", "-f needs a drop file or a directory that holds one\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // The other words are valid, so -f alone causes the refusal.
        StartResult r = run({"x.zip", "com1", c.word});
        EXPECT_EQ(r.kind, StartKind::Exit);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(err_, c.error);
        EXPECT_EQ(out_, "");
    }
}

TEST_F(StartupDropFile, AResumeLooksAtNoDropFile)
{
    // Only the viewer's word resumes (a left-over KESTROVA.DAT no longer does).
    std::ofstream("KESTROVA.DAT") << "x";
    // The directory does not exist and would end a fresh start; a resume succeeds because it
    // passes over -f.
    EXPECT_EQ(run({"VIEW.OVL", "-f/no/such/dir"}).kind, StartKind::Resume);
    EXPECT_EQ(err_, "");
}

TEST_F(StartupDropFile, AnAnsiOptionIsNoted)
{
    // -a7 is outside 0 to 2 and so counts as no choice, while -m counts like -a0.
    for (auto [word, chosen] : {std::pair{"-a0", true}, {"-A1", true}, {"-a2", true}, {"-m", true}, {"-a7", false},
                                {"-l", false}}) {
        EXPECT_EQ(run({"x.zip", word}).ansi_chosen, chosen) << word;
    }
}

TEST_F(StartupDropFile, TheCharacterSetGoesIntoTheEnvironment)
{
    // The last valid choice wins: -k0 after -K1 goes back to cp437, but -k9 is ignored and leaves
    // utf-8 standing. Without -k the variable is still written, which replaces the left-over
    // value.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"x.zip"}, "cp437"}, {{"x.zip", "-k1"}, "utf-8"}, {{"x.zip", "-K1", "-k0"}, "cp437"},
        {{"x.zip", "-k1", "-k9"}, "utf-8"},
    };
    for (const auto& [words, value] : cases) {
        ::setenv(CHARSET_VARIABLE, "left over", 1);
        ASSERT_EQ(run(words).kind, StartKind::Fresh);
        EXPECT_STREQ(std::getenv(CHARSET_VARIABLE), value);
        // Reads the value back the way a program started later would, so writer and reader must
        // agree on the spelling.
        EXPECT_EQ(charset_from_environment(), std::string(value) == "utf-8" ? Charset::utf8 : Charset::cp437);
    }
}

TEST_F(StartupDropFile, CallinfoNamedByDashFIsReadWhereItLies)
{
    fs::create_directory(node_ + "/drop");
    std::ofstream(node_ + "/drop/CALLINFO.BBS") << "JANE DOE\r\n2\r\nx\r\n10\r\n60\r\nCOLOR\r\n";
    // A second file in the current directory serves as a decoy: if the -f path were lost, the user
    // would be someone else.
    put("CALLINFO.BBS", "SOMEONE ELSE\r\n");
    StartResult r = run({"x.zip", "-f" + node_ + "/drop"});
    ASSERT_EQ(r.kind, StartKind::Fresh) << err_;
    testing::internal::CaptureStdout();
    // The import is a separate step after start-up; it takes the path from r.drop and moves the
    // caller into g_session.
    caller_import(r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reading " + node_ + "/drop/CALLINFO.BBS\r\n");
    EXPECT_STREQ(g_session.user_name, "Jane Doe");
    // The file gives 60 minutes and the session gets one less.
    EXPECT_EQ(g_session.time_limit, 59);
    EXPECT_EQ(g_session.read_callinfo, 1);
    EXPECT_EQ(g_session.baud_code, 4);
}

// A connection that no drop file gave a rate is estimated at 115200 bps, not 2400.
TEST_F(StartupDropFile, ConnectionLinesWithoutARateTake115200)
{
    put("DOOR32.SYS", DOOR32);
    // "0 BAUD" states no rate, so fd5 with this file still gets code 13, whereas the 38400 of
    // DOOR32.SYS gives telnet3 code 11.
    put("DORINFO1.DEF", "BBS\r\nSysop\r\n\r\nCOM1\r\n0 BAUD,N,8,1\r\n");
    // Code 13 is expected only for a well-formed line word without a rate. com1, local and the
    // malformed fdx keep 0.
    const std::tuple<std::string, std::string, uint8_t> cases[] = {
        {"telnet3", "", 13}, {"fd5", "", 13}, {"stdio", "", 13}, {"com1", "", 0}, {"local", "", 0},
        {"fdx", "", 0}, {"telnet3", "DOOR32.SYS", 11}, {"fd5", "DORINFO1.DEF", 13},
    };
    for (const auto& [port, drop, code] : cases) {
        SCOPED_TRACE(port + " " + drop);
        // The result is built by hand instead of by run, so descriptors 3 and 5 need not be open:
        // the check of the port word belongs to start-up, which is skipped here.
        StartResult start{StartKind::Fresh, 0};
        start.port_word = port;
        g_session = SessionRecord{};
        if (!drop.empty()) {
            // The kind given here only fills the place; it is set from the file's name below,
            // before the file is parsed.
            start.drop = DropImport{DropFileKind::door32, node_ + "/" + drop, {}};
            std::ifstream in(start.drop->path, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            start.drop->kind = *drop_file_kind(drop);
            start.drop->caller = read_drop_file(start.drop->kind,
                                                std::vector<uint8_t>(text.begin(), text.end()));
        }
        testing::internal::CaptureStdout();
        caller_import(start);
        // The output is captured only to keep it off the test log and is not compared.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_session.baud_code, code);
    }
}
