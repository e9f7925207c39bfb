// The viewer's command loop on a real archive: the caller's download limits at their
// boundaries, the time warning and the end of the time, and marking one member twice.
#include "actions_fixture.h"

#include "viewer/view_archive.h"

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// Answers are keyed to the end of the caller's output, so these texts must match the door's
// prompts to the last character, the closing space included. With one character wrong the answer
// would not be typed.
const std::string MENU = "[ # [filename] D M L H [Return] to Quit]? ";
const std::string ASK_DOWNLOAD = "Enter file or # to DownLoad, [M]arked, [Return] to quit? ";
const std::string ASK_MARK = "Enter file or # to Mark, [C]lear, [Return] to quit? ";

class CommandLoopTest : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        // The fixture has made its own directory the current one, so run can name the archive
        // without a path. The copy goes when that directory is removed.
        fs::copy_file(fs::path(KESTROVA_REFERENCE_DIR) / "sample.zip", root / "sample.zip");
        g_session.allow_download = 1;
        g_session.extractor = 4;
    }
    // Run the loop on sample.zip with the caller's answers; what the caller received.
    std::string run(std::vector<std::pair<std::string, std::string>> steps)
    {
        // The answers are set before the loop starts, because they are typed from the console's
        // idle hook while the door waits. Taking the output afterwards lets a test call this once
        // per case without seeing an earlier case's text.
        caller_answers(std::move(steps));
        view_archive("sample.zip", temp_dir);
        return sent();
    }
};

struct LimitCase {
    const char* what;
    int32_t daily_kbytes;
    int16_t max_kbytes;
    int32_t daily_downloads;
    int16_t max_downloads;
    const char* refusal;   // nullptr: the download prompt comes
};

// A caller may go on at the limit and is refused above it: 100 of 100 kilobytes still brings the
// download prompt, 101 brings the refusal. The count not under test stays at 0, so one limit alone
// decides.
TEST_F(CommandLoopTest, DownloadLimitsAtTheirBoundaries)
{
    const char* KB = "Sorry, you have exceeded your download KByte limit\r\n";
    const char* FILES = "Sorry, you have exceeded your daily download limit\r\n";
    const LimitCase cases[] = {
        {"KB below the limit", 99, 100, 0, 10, nullptr},
        {"KB at the limit", 100, 100, 0, 10, nullptr},
        {"KB above the limit", 101, 100, 0, 10, KB},
        {"files at the limit", 0, 100, 10, 10, nullptr},
        {"files above the limit", 0, 100, 11, 10, FILES},
    };
    for (const LimitCase& c : cases) {
        g_session.read_callinfo = 1;
        g_session.daily_kbytes = c.daily_kbytes;
        g_session.max_kbytes = c.max_kbytes;
        g_session.daily_downloads = c.daily_downloads;
        g_session.max_downloads = c.max_downloads;
        g_session.time_limit = 60;
        // After a refusal the loop returns to the menu with no download prompt between. An answer
        // listed for that prompt would hold back the ones after it, and the loop would wait in
        // vain for its final Return.
        std::string out = run(c.refusal == nullptr ? std::vector<std::pair<std::string, std::string>>{
                                                         {MENU, "d\r"}, {ASK_DOWNLOAD, "\r"}, {MENU, "\r"}}
                                                   : std::vector<std::pair<std::string, std::string>>{
                                                         {MENU, "d\r"}, {MENU, "\r"}});
        if (c.refusal == nullptr) {
            EXPECT_NE(out.find(ASK_DOWNLOAD), std::string::npos) << c.what;
            // Both refusals begin with this word, so its absence rules out either one.
            EXPECT_EQ(out.find("Sorry"), std::string::npos) << c.what;
        } else {
            EXPECT_NE(out.find(c.refusal), std::string::npos) << c.what;
            EXPECT_EQ(out.find(ASK_DOWNLOAD), std::string::npos) << c.what;
        }
    }
}

struct TimeCase {
    int16_t minutes;
    const char* says;      // what the first command brings
    bool ends_at_once;     // the call's time is up: the loop ends without the command
};

TEST_F(CommandLoopTest, TheTimeWarningAndTheEndOfTheTime)
{
    const TimeCase cases[] = {
        {3, nullptr, false},
        {2, nullptr, false},
        {1, "1 minute remaining!\r\n", false},
        {0, "Time limit exceeded!\r\n", true},
    };
    for (const TimeCase& c : cases) {
        g_session.time_limit = c.minutes;
        std::string out = run({{MENU, "l\r"}, {MENU, "\r"}});
        if (c.says != nullptr) {
            EXPECT_NE(out.find(c.says), std::string::npos) << c.minutes;
        }
        // Comparing two truth values tests both directions: the warning must come at 1 minute and
        // stay away at 3, 2 and 0.
        EXPECT_EQ(out.find("1 minute remaining!") != std::string::npos, c.minutes == 1) << c.minutes;
        // The short list's heading is the sign that the l command was carried out.
        bool listed = out.find(" #    File Name") != std::string::npos;
        EXPECT_EQ(listed, !c.ends_at_once) << c.minutes;
        if (c.ends_at_once) {
            EXPECT_EQ(g_session.time_limit, 0);
        }
    }
}

TEST_F(CommandLoopTest, AMemberMarkedTwiceIsPackedOnce)
{
    g_session.read_callinfo = 0;
    // The archiver delivers the member it is asked for: pkunzip -x ARCHIVE DIR MEMBER.
    programs.on_run = [](const ProgramCall& c) {
        if (c.argv.size() == 5 && c.argv[0] == "pkunzip")
            write_file(c.argv[3] + fs::path(c.argv[4]).filename().string(), "member\n");
        return 0;
    };
    std::string out = run({{MENU, "m\r"}, {ASK_MARK, "2\r"}, {MENU, "m\r"}, {ASK_MARK, "2\r"},
                           {MENU, "l\r"}, {MENU, "d\r"}, {ASK_DOWNLOAD, "m\r"}, {MENU, "\r"}});
    size_t first = out.find("Marked [");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(out.find("Marked [", first + 1), std::string::npos);
    // The short list shows one mark, and the temporary archive gets the member once.
    size_t list = out.find(" #    File Name");
    ASSERT_NE(list, std::string::npos);
    std::string short_list = out.substr(list, out.find(MENU, list) - list);
    int marked_lines = 0;
    std::istringstream lines(short_list);
    for (std::string line; std::getline(lines, line);)
        marked_lines += line.find("]  ") != std::string::npos && line.find("Marked") != std::string::npos;
    EXPECT_EQ(marked_lines, 1);
    int packs = 0;
    for (const ProgramCall& call : programs.calls)
        packs += call.path == "/programs/pkzip.exe";
    EXPECT_EQ(packs, 1);
}

// A ZIP of one stored member of the name and size given, its data left out: what the
// listing reads of it.
std::string zip_of_one(const std::string& name, uint32_t size)
{
    auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += char((v >> (8 * i)) & 0xFF);
        return out;
    };
    return "PK\x03\x04" + le(10, 2) + le(0, 2) + le(0, 2) + le(0x6A73, 2) + le(0x1339, 2) + le(0x12345678, 4) +
           le(size, 4) + le(size, 4) + le(uint32_t(name.size()), 2) + le(0, 2) + name;
}

// A member named as an archive whose bytes are of no archive is no text either; nothing of
// it is left, and the outer menu comes back.
TEST_F(CommandLoopTest, AMemberNamedAsAnArchiveWithoutItsBytesIsNotText)
{
    write_file(root / "outer.zip", zip_of_one("FAKE.ZIP", 6));
    programs.on_run = [&](const ProgramCall& c) {
        write_file(extraction_target(c), "words\n");
        return 0;
    };
    caller_answers({{MENU, "fake.zip\r"}, {MENU, "\r"}});
    view_archive("outer.zip", temp_dir);
    std::string out = sent();
    EXPECT_NE(out.find("fake.zip\r\nExtracting [Fake.zip] ...\r\nThat is not an ASCII file!\r\n"), std::string::npos);
    EXPECT_EQ(out.find("Performing Zembrak on [Outer.zip > "), std::string::npos);
    EXPECT_TRUE(entries(temp_dir).empty());
}

// The time that runs out inside an inner archive ends the call from there, and is charged once.
TEST_F(CommandLoopTest, TheTimeRunningOutInsideAnInnerArchiveEndsTheCall)
{
    std::string inner = read_file(root / "sample.zip");
    write_file(root / "outer.zip", zip_of_one("INNER.ZIP", uint32_t(inner.size())));
    programs.on_run = [&](const ProgramCall& c) {
        write_file(extraction_target(c), inner);
        return 0;
    };
    g_session.time_limit = 2;
    int menus = 0;
    console.on_idle = [&] {
        const std::string& out = port.sent;
        if (!port.input.empty() || out.size() < MENU.size() || out.compare(out.size() - MENU.size(), MENU.size(), MENU))
            return;
        if (++menus == 1) {
            port.type("inner.zip\r");
        } else if (menus == 2) {
            clock.advance(3 * 60);
            port.type("l\r");
        }
    };
    view_archive("outer.zip", temp_dir);
    std::string out = sent();
    ASSERT_NE(out.find("Performing Zembrak on [Outer.zip > Inner.zip]"), std::string::npos);
    size_t ended = out.find("Time limit exceeded!\r\n");
    ASSERT_NE(ended, std::string::npos);
    EXPECT_EQ(out.find(MENU, ended), std::string::npos);   // no menu of the outer archive after it
    EXPECT_EQ(menus, 2);
    EXPECT_EQ(g_session.time_limit, -3);                    // the time was up, less the three minutes
    EXPECT_TRUE(entries(temp_dir).empty());
}

}  // namespace
