/*
 * These tests write small options files and check what reading them does to the global session
 * record, from the single line up to the archive search. read_value_line is tried first on plain
 * temporary files; options_file_read and archive_search then run against a kestrova.cnf in a
 * temporary home directory named by g_session.home_dir. The fixture resets the session before each
 * test, so the expected values are either its own starting values or come from the file. Refusals
 * end the program through an exit hook, which here throws DoorEnded so that the test can go on and
 * compare the message.
 */
#include "front_end/options_file.h"
#include "records/session_record.h"
#include "platform/process.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrova;

namespace {

using kestrova::testing::DoorEnded;
using kestrova::testing::throw_door_ended;

// The values set here differ from what the tests expect afterwards: local_mode starts at 1 so that
// a port keyword can be seen to clear it, and extractor 4 supplies the .zip extension in the
// search tests. The exit hook is global too and must be taken out again in TearDown.
class OptionsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kestrova-cnf-XXXXXX";
        home_ = std::string(::mkdtemp(tmpl)) + "/";
        g_session = SessionRecord{};
        std::strcpy(g_session.home_dir, home_.c_str());
        g_session.extractor = 4;
        g_session.local_mode = 1;
        g_session.com_port = 1;
        platform::set_exit_hook(throw_door_ended);
    }
    void TearDown() override
    {
        platform::set_exit_hook(nullptr);
        fs::remove_all(home_);
    }
    // Each call replaces the whole file, so one test can read several versions in turn. Binary
    // mode keeps the line ends exactly as written, which the tests with a lone CR depend on.
    void cnf(const std::string& text) { std::ofstream(home_ + "kestrova.cnf", std::ios::binary) << text; }
    std::string home_;
};

// Calls read_value_line with a limit of n until it returns 0 and collects each count with its
// text. The last pair is kept as well, because a count of 0 can still come with a value in the
// buffer. n must not exceed the 128 bytes of buf.
std::vector<std::pair<int, std::string>> values_of(const std::string& text, int n)
{
    char tmpl[] = "/tmp/kestrova-val-XXXXXX";
    int fd = ::mkstemp(tmpl);
    ::close(fd);
    std::ofstream(tmpl, std::ios::binary) << text;
    platform::ByteReader file(tmpl);
    std::vector<std::pair<int, std::string>> out;
    char buf[128];
    // The limit of 8 stops the test from hanging if the end of the file were not reported.
    for (int i = 0; i < 8; ++i) {
        int count = read_value_line(buf, n, file);
        out.emplace_back(count, buf);
        if (count == 0)
            break;
    }
    fs::remove(tmpl);
    return out;
}

}  // namespace

TEST(ReadValueLine, FirstWordOfEachLineInLowerCase)
{
    using V = std::vector<std::pair<int, std::string>>;
    // The count is the length of the value plus one: "#log" gives 5 and "c:\files" gives 9. "last"
    // has no line end, so it comes with 0, which means the end of the file and not an empty value.
    EXPECT_EQ(values_of("#LOG ; comment\r\nC:\\Files\r\nlast", 80),
              (V{{5, "#log"}, {9, "c:\\files"}, {0, "last"}}));
    // An empty line counts 1, which keeps it apart from the end of the file.
    EXPECT_EQ(values_of("one\ntwo\tthree\n\n", 80), (V{{4, "one"}, {4, "two"}, {1, ""}, {0, ""}}));
    EXPECT_EQ(values_of("abcdefgh\r\nnext\r\n", 4), (V{{4, "abc"}, {4, "nex"}, {0, ""}}));
    // A 0xff byte ends the reading like the end of the file: "ab" arrives with 0 and "cd" is never
    // returned.
    EXPECT_EQ(values_of("ab\xff" "cd\r\n", 80), (V{{0, "ab"}}));
    std::string long_word(100, 'w');
    // With n = 80 the value is cut to 79 characters and counts 80. The rest of the line is
    // skipped, so "x" is the next value and not a piece of the long word.
    EXPECT_EQ(values_of(long_word + " tail\r\nx\r\n", 80), (V{{80, std::string(79, 'w')}, {2, "x"}, {0, ""}}));
    // A line of exactly n - 1 characters and its line feed: the next line is still whole.
    EXPECT_EQ(values_of("abc\ndef\n", 4), (V{{4, "abc"}, {4, "def"}, {0, ""}}));
    // A CR alone ends a line as well, also after a value cut at n - 1 or ended by a blank.
    EXPECT_EQ(values_of("#LOG\r#timelimit\r30\r", 80), (V{{5, "#log"}, {11, "#timelimit"}, {3, "30"}, {0, ""}}));
    // With n = 4, "abcdef" is cut to "abc" and "def" is dropped up to the CR. The CR LF after "l"
    // ends one line only, so the pair behind it gives the single empty line.
    EXPECT_EQ(values_of("abcdef\rghi\rjk x\rl\r\n\r\n", 4),
              (V{{4, "abc"}, {4, "ghi"}, {3, "jk"}, {2, "l"}, {1, ""}, {0, ""}}));
}

TEST_F(OptionsFile, KeywordsOverrideTheSession)
{
    // Capitals in the values are expected in lower case, even in the path. The text after "#log"
    // is ignored, and the unknown keyword neither stops the reading nor gives a message.
    cnf("; Kestrova options\r\n#port\r\nCOM3\r\n#video\r\nmono\r\n#temporary\r\n/Var/Tmp/door\r\n"
        "#nodownload\r\n#log ; write the log\r\n#timelimit\r\n30\r\n#update\r\n#wildcat\r\n"
        "#extractor\r\nLHARC\r\n#unknown\r\n#paths\r\n#search\r\n/files\r\n");
    options_file_read();
    EXPECT_EQ(g_session.com_port, 3);
    EXPECT_EQ(g_session.local_mode, 0);
    EXPECT_EQ(g_session.ansi_mode, 2);
    EXPECT_STREQ(g_session.temp_dir, "/var/tmp/door");
    EXPECT_EQ(g_session.allow_download, 0);
    EXPECT_EQ(g_session.log_calls, 1);
    EXPECT_EQ(g_session.time_limit, 30);
    EXPECT_EQ(g_session.update_wildcat, 1);
    EXPECT_EQ(g_session.read_callinfo, 1);
    EXPECT_EQ(g_session.extractor, 6);
    EXPECT_EQ(g_session.use_cnf, 1);   // #search after #paths still counts here
}

TEST_F(OptionsFile, ArgumentsComeFromTheNextLineWhateverItHolds)
{
    // A keyword takes the whole next line as its argument, even if that looks like a keyword. The
    // "com2" on the line of #port is only a second word and is dropped; the port comes from the
    // line below.
    cnf("#video\r\n#log\r\n#port com2\r\ncom2\r\n#extractor\r\nrar\r\n#timelimit");
    g_session.time_limit = 45;
    options_file_read();
    EXPECT_EQ(g_session.log_calls, 0);     // #log was #video's argument
    EXPECT_EQ(g_session.ansi_mode, 0);
    EXPECT_EQ(g_session.com_port, 2);
    EXPECT_EQ(g_session.extractor, 4);     // an unknown name changes nothing
    EXPECT_EQ(g_session.time_limit, 0);    // #timelimit as the last line
}

TEST_F(OptionsFile, LinesEndingInACarriageReturnAloneAreReadOneByOne)
{
    cnf("#timelimit\r30\r#log\r#extractor\rzoo\r");
    options_file_read();
    EXPECT_EQ(g_session.time_limit, 30);
    EXPECT_EQ(g_session.log_calls, 1);
    EXPECT_EQ(g_session.extractor, 5);
}

TEST_F(OptionsFile, NumbersBeyondTheFieldAreHeldAtItsEnd)
{
    // 4294967326 is 2^32 + 30 and would turn into a believable 30 if it wrapped; it has to end at
    // 32767 like the other large figure.
    for (auto [text, limit] : {std::pair{"99999", 32767}, {"-70000", -32768}, {"4294967326", 32767}}) {
        cnf(std::string("#timelimit\r\n") + text + "\r\n");
        options_file_read();
        EXPECT_EQ(g_session.time_limit, limit) << text;
    }
    cnf("#port\r\ncom4294967298\r\n");   // 2^32 + 2 would wrap to port 2
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(options_file_read(), DoorEnded);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Invalid com port assignment\r\n");
}

TEST_F(OptionsFile, AWorkDirectoryLongerThanTheRecordHoldsEndsTheProgram)
{
    // The slash and 79 letters make 80 characters, the longest path that is taken; the second path
    // has 81.
    std::string fits = "/" + std::string(79, 'f');
    cnf("#temporary\r\n" + fits + "\r\n");
    options_file_read();
    EXPECT_EQ(std::string(g_session.temp_dir), fits);

    std::string too_long = "/" + std::string(80, 'l');
    cnf("#temporary\r\n" + too_long + "\r\n#log\r\n");
    ::testing::internal::CaptureStdout();
    try {
        options_file_read();
        // Reached only if the reading returns normally, that is, if the long path was accepted.
        ADD_FAILURE();
    } catch (const DoorEnded& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Cannot access " + too_long + "\r\n");
    EXPECT_EQ(std::string(g_session.temp_dir), fits);   // never cut to fit
}

TEST_F(OptionsFile, PortOutsideOneToFourEndsTheProgram)
{
    // The first two lie just outside the range; "com" has no digit and "x" is no port word at all,
    // yet all four give the same message.
    for (const char* arg : {"com5", "com0", "com", "x"}) {
        cnf(std::string("#port\r\n") + arg + "\r\n");
        ::testing::internal::CaptureStdout();
        try {
            options_file_read();
            ADD_FAILURE() << arg;
        } catch (const DoorEnded& e) {
            EXPECT_EQ(e.code, 1);
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Invalid com port assignment\r\n") << arg;
    }
}

TEST_F(OptionsFile, MissingFileIsReportedAndChangesNothing)
{
    ::testing::internal::CaptureStdout();
    options_file_read();
    std::string name = "x";
    // Without the file the name does not even get its default extension, unlike the failed search
    // for "missing" in the next test.
    EXPECT_FALSE(archive_search(name));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Cannot access " + home_ + "kestrova.cnf\r\nCannot access " + home_ + "kestrova.cnf\r\n");
    EXPECT_EQ(name, "x");
}

TEST_F(OptionsFile, SearchTriesEachDirectoryInTurn)
{
    fs::create_directories(home_ + "Files");
    fs::create_directories(home_ + "arc");
    std::ofstream(home_ + "arc/x.zip") << "";
    std::ofstream(home_ + "Files/Other.ZIP") << "";
    // The second #log stands among the directory lines and does not keep the search from reaching
    // the two below it. One directory is written without a closing slash and one with it; both
    // must work. "files" also has to find "Files" on the disk.
    cnf("#log\r\n#paths\r\n#log\r\n" + home_ + "files\r\n" + home_ + "arc/\r\n");
    std::string name = "x";
    EXPECT_TRUE(archive_search(name));
    std::string lower_home = home_;
    for (char& c : lower_home)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(name, lower_home + "arc/x.zip");   // values of the file are read in lower case
    name = "other.zip";
    EXPECT_TRUE(archive_search(name));
    EXPECT_EQ(name, lower_home + "files/other.zip");
    name = "missing";
    EXPECT_FALSE(archive_search(name));
    // After a failed search the name keeps the extension it was given for extractor 4, but no
    // directory.
    EXPECT_EQ(name, "missing.zip");
    // A pattern is not expanded, although a matching x.zip exists.
    name = "*.zip";
    EXPECT_FALSE(archive_search(name));
    // No extension belongs to extractor 9, so the name stays as typed.
    g_session.extractor = 9;
    name = "plain";
    EXPECT_FALSE(archive_search(name));
    EXPECT_EQ(name, "plain");
}

TEST_F(OptionsFile, SearchNeverCutsAPathToFit)
{
    // The directory path has 96 characters: 25 for the home, 70 letters and a slash. The archive
    // is really there, so a search that cut the path would look in the wrong place, and the right
    // answer is to find nothing.
    std::string deep = home_ + std::string(70, 'd') + "/";
    fs::create_directories(deep);
    std::ofstream(deep + "x.zip") << "";
    cnf("#paths\r\n" + deep + "\r\n");
    std::string name = "x";
    EXPECT_FALSE(archive_search(name));
    EXPECT_EQ(name, "x.zip");
}

TEST_F(OptionsFile, NoPathsLineFindsNothing)
{
    // The name stays "x" here too: the extension is added only once a #paths line has been found.
    cnf("#log\r\n");
    std::string name = "x";
    EXPECT_FALSE(archive_search(name));
    EXPECT_EQ(name, "x");
}
