#include "actions_fixture.h"

#include "viewer/marked.h"

namespace kestrova::testing {
namespace {

using Args = std::vector<std::string>;

class MarkedTest : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        g_session.extractor = 4;
        set_catalogue({"Readme.txt", "Setup.exe", "Notes.c", "docs/Guide.txt", "Last.doc"});
        // Extractors write the member; packers move their file into the archive, which
        // lists the names it holds; the transfer program takes the caller's Z.
        programs.on_run = [this](const ProgramCall& c) {
            std::string target = extraction_target(c);
            if (!target.empty()) {
                write_file(target, "member " + target + "\n");
                return 0;
            }
            if (c.argv.size() == 4 && (c.argv[1] == "m" || c.argv[1] == "-m" || c.argv[1] == "-M")) {
                std::string file = c.argv[3];
                if (fs::exists(file)) {
                    std::ofstream(c.argv[2], std::ios::app) << fs::path(file).filename().string() << "\n";
                    fs::remove(file);
                }
                return 0;
            }
            sent_archive = read_file(c.argv.back());
            return 0;
        };
        console.on_idle = [this] {
            if (port.sent.size() >= 9 && port.sent.compare(port.sent.size() - 9, 9, "[A]bort? ") == 0 && port.input.empty())
                port.type("z");
        };
    }

    std::vector<Args> argvs()
    {
        std::vector<Args> out;
        for (const ProgramCall& c : programs.calls)
            out.push_back(c.argv);
        return out;
    }

    uint8_t marks[MARK_TABLE_SIZE] = {};
    std::string sent_archive;
};

TEST_F(MarkedTest, MarkedZipMembersArePackedInSlotOrderLoggedSentAndDeleted)
{
    marks[4] = 5;
    marks[1] = 2;
    const std::string t = temp_dir;
    download_marked("demo.zip", marks, temp_dir.c_str());

    EXPECT_EQ(argvs(), (std::vector<Args>{
                           {"pkunzip", "-x", "demo.zip", t, "Setup.exe"},
                           {"pkzip", "-m", t + "KESTRTMP.zip", t + "Setup.exe"},
                           {"pkunzip", "-x", "demo.zip", t, "Last.doc"},
                           {"pkzip", "-m", t + "KESTRTMP.zip", t + "Last.doc"},
                           {"dsz", "port", "1", "sz", t + "KESTRTMP.zip"},
                       }));
    EXPECT_EQ(programs.calls[1].path, "/programs/pkzip.exe");
    EXPECT_EQ(sent_archive, "Setup.exe\nLast.doc\n");
    EXPECT_EQ(log_text(), "  * Created archive with contents:\r\n"
                          "    - " + t + "Setup.exe\r\n"
                          "    - " + t + "Last.doc\r\n"
                          "  * Downloaded [" + t + "KESTRTMP.zip]\r\n");
    EXPECT_EQ(g_session.session_downloads, 1);
    EXPECT_TRUE(entries(temp_dir).empty());
    std::string out = sent();
    EXPECT_EQ(out.rfind("\r\nCreating temporary archive ...\r\nExtracting [Setup.exe] ...\r\n"
                        "Extracting [Last.doc] ...\r\n\r\nTransfer Time: ", 0),
              0u);
    EXPECT_NE(out.find("Ready to send [ KESTRTMP.zip ] using Zmodem"), std::string::npos);
}

TEST_F(MarkedTest, EachArchiveTypeHasItsPacker)
{
    const std::string t = temp_dir;
    struct Case {
        int8_t code;
        const char* program;
        Args packer;
    } cases[] = {
        {0, "pkarc.com", {"pkarc", "m", t + "KESTRTMP.arc", t + "Notes.c"}},
        {1, "pkpak.exe", {"pkpak", "m", t + "KESTRTMP.arc", t + "Notes.c"}},
        {2, "pak.exe", {"pak", "m", t + "KESTRTMP.pak", t + "Notes.c"}},
        {3, "arc.exe", {"arc", "m", t + "KESTRTMP.arc", t + "Notes.c"}},
        {4, "pkzip.exe", {"pkzip", "-m", t + "KESTRTMP.zip", t + "Notes.c"}},
        {5, "zoo.exe", {"zoo", "-M", t + "KESTRTMP.zoo", "Notes.c"}},
        {6, "lharc.exe", {"lharc", "m", t + "KESTRTMP.lzh", t + "Notes.c"}},
        {9, "lharc.exe", {"lharc", "m", t + "KESTRTMP.lzh", t + "Notes.c"}},
        {10, "lharc.exe", {"lharc", "m", t + "KESTRTMP.lzh", t + "Notes.c"}},
    };
    marks[2] = 3;
    for (const Case& c : cases) {
        g_session.extractor = c.code;
        programs.calls.clear();
        download_marked("demo", marks, temp_dir.c_str());
        ASSERT_EQ(programs.calls.size(), 3u) << int(c.code);
        EXPECT_EQ(programs.calls[1].path, std::string("/programs/") + c.program);
        EXPECT_EQ(programs.calls[1].argv, c.packer) << int(c.code);
        EXPECT_EQ(programs.calls[2].argv.back(), c.packer[2]);
        EXPECT_TRUE(entries(temp_dir).empty()) << int(c.code);
        EXPECT_EQ(entries(root), (std::vector<std::string>{"home", "tmp"})) << int(c.code);
    }
}

TEST_F(MarkedTest, AMemberWithDirectoriesIsPackedFromItsWorkFile)
{
    marks[3] = 4;
    const std::string t = temp_dir;
    download_marked("demo.zip", marks, temp_dir.c_str());
    EXPECT_EQ(argvs()[0], (Args{"pkunzip", "-x", "demo.zip", t, "Docs/guide.txt"}));
    EXPECT_EQ(argvs()[1], (Args{"pkzip", "-m", t + "KESTRTMP.zip", t + "Guide.txt"}));
    EXPECT_NE(log_text().find("    - " + t + "Guide.txt\r\n"), std::string::npos);
}

TEST_F(MarkedTest, AFileAlreadyWhereAMemberWouldLandIsLeftOut)
{
    write_file(temp_dir + "Notes.c", "the operator's");
    marks[0] = 1;
    marks[2] = 3;
    const std::string t = temp_dir;
    download_marked("demo.zip", marks, temp_dir.c_str());
    EXPECT_EQ(argvs().size(), 3u);
    EXPECT_EQ(sent_archive, "Readme.txt\n");
    EXPECT_NE(sent().find("Extracting [Readme.txt] ...\r\nCannot access " + t + "Notes.c\r\n"), std::string::npos);
    EXPECT_EQ(log_text().find("Notes.c"), std::string::npos);
    EXPECT_EQ(read_file(temp_dir + "Notes.c"), "the operator's");
    EXPECT_EQ(entries(temp_dir), (std::vector<std::string>{"Notes.c"}));
}

TEST_F(MarkedTest, ForZooTheCurrentDirectoryIsWhereAMemberLands)
{
    g_session.extractor = 5;
    write_file(root / "notes.c", "the operator's");
    write_file(temp_dir + "Readme.txt", "also the operator's");
    marks[0] = 1;
    marks[2] = 3;
    download_marked("demo.zoo", marks, temp_dir.c_str());
    // Readme.txt in temp_dir is no obstacle for ZOO, and is not touched; notes.c in the
    // current directory is.
    EXPECT_EQ(argvs()[0], (Args{"zoo", "-e", "demo.zoo", "Readme.txt"}));
    EXPECT_EQ(argvs()[1], (Args{"zoo", "-M", temp_dir + "KESTRTMP.zoo", "Readme.txt"}));
    EXPECT_EQ(argvs().size(), 3u);
    EXPECT_EQ(read_file(root / "notes.c"), "the operator's");
    EXPECT_EQ(read_file(temp_dir + "Readme.txt"), "also the operator's");
    EXPECT_EQ(entries(root), (std::vector<std::string>{"home", "notes.c", "tmp"}));
}

TEST_F(MarkedTest, APackerThatLeavesTheFileBehindLeavesNothingAfterAll)
{
    programs.missing = {"pkzip.exe"};
    marks[0] = 1;
    download_marked("demo.zip", marks, temp_dir.c_str());
    // The member is still logged; with no archive there is nothing to send.
    EXPECT_NE(log_text().find("    - " + temp_dir + "Readme.txt\r\n"), std::string::npos);
    EXPECT_NE(sent().find("Cannot access " + temp_dir + "KESTRTMP.zip"), std::string::npos);
    EXPECT_TRUE(entries(temp_dir).empty());
}

TEST_F(MarkedTest, AnArchiveLeftFromBeforeDoesNotAddItsMembers)
{
    write_file(temp_dir + "KESTRTMP.zip", "Old.txt\n");
    marks[0] = 1;
    download_marked("demo.zip", marks, temp_dir.c_str());
    EXPECT_EQ(sent_archive, "Readme.txt\n");
    EXPECT_TRUE(entries(temp_dir).empty());
}

}  // namespace
}  // namespace kestrova::testing
