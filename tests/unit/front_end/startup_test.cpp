/*
 * Drives front_end_startup() with lists of command words and checks the returned StartResult, the
 * printed text and the global g_session. Values are layered: the built-in defaults, then
 * KESTROVA.CFG from the home directory, then the words, each able to replace the one before. The
 * fixture keeps the home and the current directory apart, because the settings and the viewer
 * belong to the first and the session record KESTROVA.DAT to the second. The tests of
 * check_work_dir() and remove_left_overs() skip the start-up and fill the directories in g_session
 * themselves. names_a_place_outside() needs no fixture, as it judges the text of a name alone.
 */
#include "records/session_record.h"
#include "front_end/main_loop.h"
#include "front_end/startup.h"
#include "records/config_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrova;

namespace {

// A home directory (mixed case, as mkdtemp makes it) holding VIEW.OVL, and a separate
// current directory.
class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The capitals in this name matter: the session keeps the home directory in lower case,
        // while the files lie in a directory spelled otherwise, so every start also shows that
        // files are found whatever their letter case.
        char tmpl[] = "/tmp/KestrovaHome-XXXXXX";
        home_ = std::string(::mkdtemp(tmpl)) + "/";
        std::ofstream(home_ + "VIEW.OVL") << "";
        char ctmpl[] = "/tmp/kestrova-cwd-XXXXXX";
        cwd_ = ::mkdtemp(ctmpl);
        old_ = fs::current_path();
        fs::current_path(cwd_);
    }
    void TearDown() override
    {
        // Both directories are removed below, so the process must first be back where it came
        // from.
        fs::current_path(old_);
        fs::remove_all(home_);
        fs::remove_all(cwd_);
    }
    // Captures standard output only: the refusals checked in these tests are printed there. The
    // result and out_ belong to the latest run, and g_session stays as that run left it.
    StartResult run(const std::vector<std::string>& words)
    {
        testing::internal::CaptureStdout();
        StartResult r = front_end_startup(words, home_ + "KESTROVA.EXE");
        out_ = testing::internal::GetCapturedStdout();
        return r;
    }
    // A length below the default writes only the beginning of the record, to make a damaged file.
    // It must not exceed the encoded bytes, which are written straight from the buffer.
    void write_config(const ConfigRecord& cfg, size_t length = CONFIG_FILE_SIZE)
    {
        ConfigBytes b = config_encode(cfg);
        std::ofstream(home_ + "KESTROVA.CFG", std::ios::binary).write(reinterpret_cast<char*>(b.data()), long(length));
    }
    std::string lower_home() const
    {
        std::string h = home_;
        // tolower() is undefined for negative values, which a plain char may have, hence the cast
        // to unsigned char.
        for (char& c : h) c = char(std::tolower(static_cast<unsigned char>(c)));
        return h;
    }
    std::string home_, cwd_, out_;
    fs::path old_;
};

// The expected screen is compared byte for byte, so a change to the program's help text has to be
// made here as well.
std::string syntax_screen()
{
    return "Kestrova.exe v3.4 Sep 26 1989\n"
           "\nSyntax:\n\n"
           "Kestrova archive [port] [-a#] [-c] [-d] [-e#] [-l] [-p{tpath}] [-t#] [-u] [-w]\n"
           "  archive  = file to view [default ext = .arc]\n"
           "  port     = local, com1, com2, stdio, fd#, telnet#  (# = inherited descriptor)\n"
           "             tcp#, tcptelnet#  (# = a port on this machine to connect to)\n"
           "  -a#      = ansi: 0 = mono, 1 = ansi, 2 = prompt user\n"
           "  -c       = read options from configuration file\n"
           "  -d       = do not allow downloading\n"
           "  -e#      = extractor:  0-pkxarc,  1-pkunpak, 2-pak, 3-arc,\n"
           "                         4-pkunzip, 5-zoo,     6-lharc\n"
           "  -l       = enable activity logging\n"
           "  -p{tpath}= tpath = d:pathname of temporary directory to extract files to\n"
           "  -t#      = maximum number of minutes allowed in Kestrova\n"
           "  -w       = read user information from CALLINFO.BBS\n"
           "Options order is not important, but archive must come first\n";
}

}  // namespace

TEST_F(Startup, NoWordsGiveTheBuiltInDefaults)
{
    StartResult r = run({});
    ASSERT_EQ(r.kind, StartKind::Fresh);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(g_session.local_mode, 1);
    EXPECT_EQ(g_session.com_port, 1);
    EXPECT_EQ(g_session.ansi_mode, 0);
    EXPECT_EQ(g_session.allow_download, 1);
    EXPECT_EQ(g_session.extractor, 4);
    EXPECT_EQ(g_session.time_limit, 45);
    EXPECT_EQ(g_session.reserved_flag, 1);
    // The program itself is counted, so no words give 1 and the four words of the first accepted
    // case give 5.
    EXPECT_EQ(g_session.arg_count, 1);
    EXPECT_STREQ(g_session.temp_dir, "");
    EXPECT_STREQ(g_session.view_name, "");
    EXPECT_EQ(std::string(g_session.home_dir), lower_home());
}

// Words that are taken: what each sets.
TEST_F(Startup, AcceptedWords)
{
    // The first word is always the archive, even "-c", which then switches nothing on. A figure
    // ends at the first character that is no digit, so "-t-5x" gives -5, and a bare "-t" gives 0.
    // A bare "-e" stores -48, which is what a zero byte less the character '0' (48) comes to.
    struct Case {
        std::vector<std::string> words;
        // A plain function pointer is enough, since none of the lambdas captures anything.
        void (*check)(const SessionRecord&);
    } cases[] = {
        {{"x.zip", "COM2", "-T30", "-A0"},
         [](const SessionRecord& s) {
             EXPECT_EQ(s.com_port, 2); EXPECT_EQ(s.local_mode, 0);
             // The digit and the stored mode run in opposite directions: -a0 is stored as 2, -a1
             // as 1 and -a2 as 0. A digit outside that range, or none, leaves the mode as an
             // earlier word set it.
             EXPECT_EQ(s.time_limit, 30); EXPECT_EQ(s.ansi_mode, 2); EXPECT_EQ(s.arg_count, 5);
         }},
        {{"-c"}, [](const SessionRecord& s) { EXPECT_EQ(s.use_cnf, 0); EXPECT_STREQ(s.view_name, "-c"); }},
        {{"X.ZIP", "com1", "local"}, [](const SessionRecord& s) { EXPECT_EQ(s.local_mode, 1); EXPECT_STREQ(s.view_name, "x.zip"); }},
        {{"a", "-a1"}, [](const SessionRecord& s) { EXPECT_EQ(s.ansi_mode, 1); }},
        {{"a", "-a1", "-a2"}, [](const SessionRecord& s) { EXPECT_EQ(s.ansi_mode, 0); }},
        {{"a", "-a1", "-a7", "-a"}, [](const SessionRecord& s) { EXPECT_EQ(s.ansi_mode, 1); }},
        {{"a", "-m"}, [](const SessionRecord& s) { EXPECT_EQ(s.ansi_mode, 2); }},
        {{"a", "-e9"}, [](const SessionRecord& s) { EXPECT_EQ(s.extractor, 9); }},
        {{"a", "-e"}, [](const SessionRecord& s) { EXPECT_EQ(s.extractor, -48); }},
        {{"a", "-cx", "-dd", "-l", "-u", "-w"},
         [](const SessionRecord& s) {
             // Letters after a switch are ignored: -cx counts as -c and -dd as -d.
             EXPECT_EQ(s.use_cnf, 1); EXPECT_EQ(s.allow_download, 0); EXPECT_EQ(s.log_calls, 1);
             EXPECT_EQ(s.update_wildcat, 1); EXPECT_EQ(s.read_callinfo, 1);
         }},
        {{"a", "-t"}, [](const SessionRecord& s) { EXPECT_EQ(s.time_limit, 0); }},
        {{"a", "-t-5x"}, [](const SessionRecord& s) { EXPECT_EQ(s.time_limit, -5); }},
        // A path keeps its letter case; the option letter does not matter.
        {{"a", "-pWork\\Tmp"}, [](const SessionRecord& s) { EXPECT_STREQ(s.temp_dir, "Work\\Tmp"); }},
        {{"a", "-P/srv/BBS/Node1"}, [](const SessionRecord& s) { EXPECT_STREQ(s.temp_dir, "/srv/BBS/Node1"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        StartResult r = run(c.words);
        ASSERT_EQ(r.kind, StartKind::Fresh) << out_;
        EXPECT_EQ(out_, "");
        c.check(g_session);
    }
}

TEST_F(Startup, RejectedWordsPrintTheirMessageAndEndWithCodeOne)
{
    // 81 characters are refused for their length alone. A shorter directory that does not exist
    // passes this stage, as "-pwork" does in the configuration test; check_work_dir() is what
    // looks for it.
    std::string long_path(81, 'p');
    struct Case {
        std::vector<std::string> words;
        std::string output;
    } cases[] = {
        {{"?"}, syntax_screen()},
        {{"?help", "-x"}, syntax_screen()},
        {{"x.zip", "com3"}, "Invalid com port\n"},
        {{"x.zip", "com"}, "Invalid com port\n"},
        {{"x.zip", "-x"}, "Unknown option -x\n" + syntax_screen()},
        {{"x.zip", "-L", "-Q"}, "Unknown option -q\n" + syntax_screen()},
        {{"x.zip", "-"}, "Unknown option -\n" + syntax_screen()},
        {{"x.zip", "-3"}, "Unknown option -3\n" + syntax_screen()},
        {{"x.zip", "remote"}, "Unknown option remote\n" + syntax_screen()},
        {{"x.zip", "-p" + long_path}, "Cannot access " + long_path + "\n"},
        {{"x.zip", "-pP" + long_path}, "Cannot access P" + long_path + "\n"},
    };
    // Unknown words are shown in lower case, so -Q is reported as -q, while a refused path keeps
    // its capitals. In "-pP..." only the option letter is taken off and the second P belongs to
    // the path.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        StartResult r = run(c.words);
        EXPECT_EQ(r.kind, StartKind::Exit);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(out_, c.output);
    }
}

TEST_F(Startup, MissingViewerEndsTheStartUp)
{
    // The message names the file with the lower-case home directory, as the session holds it.
    fs::remove(home_ + "VIEW.OVL");
    StartResult r = run({"x.zip"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(out_, "Cannot access " + lower_home() + "VIEW.OVL\n");
}

TEST_F(Startup, ConfigFileSetsDefaultsThatTheCommandLineOverrides)
{
    ConfigRecord cfg = config_defaults("/var/spool/door");
    // The mode, extractor, time limit, logging and download values differ from those in the words
    // below, so each of these shows which layer won.
    cfg.com_port = 2; cfg.ansi_mode = 1; cfg.use_cnf = 0; cfg.allow_download = 1;
    cfg.extractor = 6; cfg.log_calls = 0; cfg.time_limit = 20; cfg.read_callinfo = 0;
    write_config(cfg);
    ASSERT_EQ(run({"x.zip", "COM2", "-T30", "-A0", "-e5", "-l", "-d", "-u", "-pwork"}).kind, StartKind::Fresh);
    SessionRecord expected;
    // The argument is the argument count: nine words and the program make 10. The call fills
    // g_session itself, which is why the result is copied out and the start is run again before
    // the comparison.
    set_builtin_defaults(10);
    expected = g_session;
    std::strcpy(expected.home_dir, lower_home().c_str());
    std::strcpy(expected.view_name, "x.zip");
    // A directory from the command line is stored as typed. The one from the file comes back with
    // a closing separator, as the last check of this test shows.
    std::strcpy(expected.temp_dir, "work");
    expected.com_port = 2; expected.local_mode = 0; expected.time_limit = 30; expected.ansi_mode = 2;
    expected.extractor = 5; expected.log_calls = 1; expected.allow_download = 0; expected.update_wildcat = 1;
    run({"x.zip", "COM2", "-T30", "-A0", "-e5", "-l", "-d", "-u", "-pwork"});
    EXPECT_EQ(g_session, expected);

    // Written to KESTROVA.DAT and read back equal.
    ASSERT_TRUE(session_write());
    // Emptied first, so that equality afterwards can only come from what session_read() took from
    // the file.
    g_session = SessionRecord{};
    ASSERT_TRUE(session_read());
    EXPECT_EQ(g_session, expected);

    // Without the command line the file's values stand; its port does not leave local mode.
    fs::remove("KESTROVA.DAT");
    run({"x.zip"});
    EXPECT_EQ(g_session.com_port, 2);
    EXPECT_EQ(g_session.local_mode, 1);
    EXPECT_EQ(g_session.ansi_mode, 1);
    EXPECT_EQ(g_session.extractor, 6);
    EXPECT_EQ(g_session.time_limit, 20);
    EXPECT_STREQ(g_session.temp_dir, "/var/spool/door/");
}

TEST_F(Startup, ConfigAnsiByteIsNumberedLikeTheOption)
{
    // The file's byte is turned round just as the option's digit is: 0 is stored as 2, 1 as 1 and
    // 2 as 0.
    for (auto [byte, start_mode] : {std::pair{0, 2}, {1, 1}, {2, 0}}) {
        ConfigRecord cfg;
        cfg.ansi_mode = uint8_t(byte);
        write_config(cfg);
        run({"x"});
        EXPECT_EQ(g_session.ansi_mode, start_mode) << byte;
    }
}

TEST_F(Startup, BadConfigFilesEndTheStartUp)
{
    // A file of 107 bytes has the wrong length and ends the start-up, unlike an empty one, which
    // only brings a message and the defaults.
    write_config(ConfigRecord{}, 107);
    EXPECT_EQ(run({"x"}).exit_code, 1);
    EXPECT_EQ(out_, "Error in " + lower_home() + "KESTROVA.CFG\n");

    ConfigRecord cfg;
    // 82 characters and their terminator: the record itself is readable, but the path is too long
    // to use, so the message names the path and not the file.
    std::memset(cfg.temp_dir, 'd', 82);
    cfg.temp_dir[82] = '\0';
    write_config(cfg);
    EXPECT_EQ(run({"x"}).exit_code, 1);
    EXPECT_EQ(out_, "Cannot access " + std::string(82, 'd') + "\n");
}

TEST_F(Startup, OnlyTheViewersWordResumesALeftOverRecordIsRemoved)
{
    // No record exists in the current directory yet, so Resume follows from the word alone.
    EXPECT_EQ(run({"VIEW.OVL"}).kind, StartKind::Resume);
    // The name is in lower case and the content is no valid record: the file is found whatever its
    // case and removed without having to make sense.
    std::ofstream("kestrova.dat") << std::string(331, 'x');
    StartResult r = run({"x.zip", "com2", "-t30"});
    ASSERT_EQ(r.kind, StartKind::Fresh) << out_;
    EXPECT_TRUE(r.removed_left_over_record);
    EXPECT_FALSE(fs::exists("kestrova.dat"));
    EXPECT_EQ(g_session.com_port, 2);        // this start's words count
    EXPECT_EQ(g_session.time_limit, 30);
    EXPECT_STREQ(g_session.view_name, "x.zip");
    // A link of that name is removed, never followed.
    std::ofstream("elsewhere") << "keep";
    fs::create_symlink("elsewhere", "KESTROVA.DAT");
    EXPECT_TRUE(run({"x.zip"}).removed_left_over_record);
    EXPECT_FALSE(fs::is_symlink("KESTROVA.DAT"));
    EXPECT_TRUE(fs::exists("elsewhere"));
    // The start before has cleared the directory, so nothing is left to remove and the flag must
    // be false again.
    EXPECT_FALSE(run({"x.zip"}).removed_left_over_record);
}

// Figures beyond a field's range are held at its end instead of wrapping.
TEST_F(Startup, TimeLimitAndPortBeyondTheirFieldsAreNotWrapped)
{
    // 40000 does not fit 16 bits and would wrap to -25536; it is held at 32767. The twenty-digit
    // figure below is too large even for 64 bits and must still end at -32768.
    ASSERT_EQ(run({"x", "-t40000"}).kind, StartKind::Fresh);
    EXPECT_EQ(g_session.time_limit, 32767);
    run({"x", "-t-99999999999999999999"});
    EXPECT_EQ(g_session.time_limit, -32768);
    StartResult r = run({"x", "com4294967297"});   // 2^32 + 1 wraps to 1 in a 32-bit int
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(out_, "Invalid com port\n");
}

TEST_F(Startup, EmptyOrBinaryConfigFilesGiveTheDefaultsAndSaySo)
{
    // An empty file is no reason to stop: the start is Fresh, and the message says that the
    // defaults apply.
    std::ofstream(home_ + "KESTROVA.CFG", std::ios::binary) << "";
    StartResult r = run({"x"});
    ASSERT_EQ(r.kind, StartKind::Fresh);
    EXPECT_EQ(out_, "Error in " + lower_home() + "KESTROVA.CFG (empty): the defaults are used\n");
    EXPECT_EQ(g_session.time_limit, 45);

    ConfigRecord cfg;
    cfg.time_limit = 7;
    cfg.extractor = 3;
    // Control bytes in the directory show that the file holds no settings. The whole record is
    // then dropped, so the time limit of 7 and extractor 3, good in themselves, do not survive
    // either.
    std::strcpy(cfg.temp_dir, "/tmp/\x01\xfe\x1b[2J");
    write_config(cfg);
    r = run({"x"});
    ASSERT_EQ(r.kind, StartKind::Fresh);
    EXPECT_EQ(out_, "Error in " + lower_home() + "KESTROVA.CFG (not a settings file): the defaults are used\n");
    EXPECT_EQ(g_session.time_limit, 45);
    EXPECT_EQ(g_session.extractor, 4);
    EXPECT_STREQ(g_session.temp_dir, "");
}

TEST_F(Startup, AWorkDirectoryThatIsMissingOrTooLongIsRefused)
{
    // An empty text stands for the current directory, and a closing separator makes no difference.
    // The last path has 80 characters, a slash and 79 letters, and is too long only because a
    // separator must still be added.
    struct Case {
        std::string temp_dir;
        bool taken;
    } cases[] = {
        {"", true},                                  // the current directory
        {cwd_, true},
        {cwd_ + "/", true},
        {cwd_ + "/missing", false},
        {"missing/", false},
        {"/" + std::string(79, 'd'), false},         // 80 characters, and the separator makes 81
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temp_dir);
        g_session.temp_dir[0] = '\0';
        set_text_field(g_session.temp_dir, PATH_FIELD, c.temp_dir.c_str());
        testing::internal::CaptureStdout();
        StartResult r = check_work_dir();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.kind == StartKind::Fresh, c.taken);
        // The refusal repeats the path as it was given, with its closing separator if it had one.
        EXPECT_EQ(out, c.taken ? "" : "Cannot access " + c.temp_dir + "\n");
    }
}

TEST_F(Startup, LeftOversOfAnEndedCallAreRemovedAndNothingElse)
{
    // The directory is "Work" on disk but "work/" in the session below, so the clean-up has to
    // find it whatever its letter case.
    std::string work = cwd_ + "/Work";
    // A working directory is known by ".kestrova." and six characters after it, and goes with all
    // that it contains. ".kestrova.short" has five and stays.
    fs::create_directories(work + "/.kestrova.AbC123/inner");
    std::ofstream(work + "/.kestrova.AbC123/inner/member") << "x";
    // Marked archives are matched in either letter case but need an extension, which is why the
    // bare KESTRTMP below is kept.
    std::ofstream(work + "/kestrtmp.zip") << "the last caller's marked files";
    std::ofstream(work + "/KESTRDSZ.ERR") << "";
    std::ofstream(work + "/readme.doc") << "a member's file: the viewer's to replace";
    std::ofstream(work + "/.kestrova.short") << "not mktemp's";
    std::ofstream(work + "/KESTRTMP") << "no extension";
    std::ofstream(cwd_ + "/KESTROVA.DAT.kestrova-999999999.tmp") << "";
    std::ofstream(cwd_ + "/CALLINFO.BBS") << "the new caller's";
    std::ofstream(home_ + "KESTRTMP.LZH") << "";
    fs::create_directories(cwd_ + "/outside");
    std::ofstream(cwd_ + "/outside/keep") << "keep";
    // Both links have names that the clean-up matches. The links themselves must go, while the
    // directory and the file they point to stay; following one would delete files outside the work
    // directory.
    fs::create_directory_symlink(cwd_ + "/outside", work + "/.kestrova.Link01");
    fs::create_symlink(cwd_ + "/outside/keep", work + "/KESTRTMP.arc");

    g_session = SessionRecord{};
    std::strcpy(g_session.home_dir, home_.c_str());
    std::strcpy(g_session.temp_dir, "work/");
    remove_left_overs();

    // Directory entries come in no fixed order, so they are sorted. The order is by byte value,
    // with capitals before small letters, and the expected lists have to follow it.
    auto names = [](const std::string& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(work), (std::vector<std::string>{".kestrova.short", "KESTRTMP", "readme.doc"}));
    EXPECT_EQ(names(cwd_), (std::vector<std::string>{"CALLINFO.BBS", "Work", "outside"}));
    // The home directory is every node's: another call's marked archive there is not this
    // call's to clear.
    EXPECT_EQ(names(home_), (std::vector<std::string>{"KESTRTMP.LZH", "VIEW.OVL"}));
    EXPECT_EQ(names(cwd_ + "/outside"), (std::vector<std::string>{"keep"}));
}

TEST(TypedArchiveName, ADirectoryPartNamesAPlaceOutsideTheFileArea)
{
    // A slash or backslash anywhere is enough, and so is a letter followed by a colon, even with
    // nothing behind it, or ".." as the whole name.
    for (const char* outside : {"/etc/x.zip", "../x.zip", "..\\X.ZIP", "C:X.ZIP", "c:", "sub/x.zip", "a\\b", ".."})
        EXPECT_TRUE(names_a_place_outside(outside)) << outside;
    // Dots count only when ".." is the entire name, so "..x.zip" stays inside. "1:x" does too,
    // because a digit is no drive letter.
    for (const char* inside : {"x.zip", "demo", "*", "..x.zip", "x..zip", "1:x", ".zip", "-x.zip"})
        EXPECT_FALSE(names_a_place_outside(inside)) << inside;
}
