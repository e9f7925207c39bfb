#include "actions_fixture.h"

#include "viewer/member.h"

namespace kestrova::testing {
namespace {

using Args = std::vector<std::string>;

class FindMemberTest : public ActionsTest {};

struct FindCase {
    const char* typed;
    int number;             // 0: refused
    const char* text_after; // the buffer afterwards when found
    const char* message;    // what the caller sees when refused
};

TEST_F(FindMemberTest, NumbersNamesWildcardsAndNamesWithoutAFile)
{
    const FindCase cases[] = {
        {"3", 3, "Notes.c", nullptr},
        {"1", 1, "Readme.doc", nullptr},
        {"6", 0, nullptr, "That file is not listed!"},
        {"259", 0, nullptr, "That file is not listed!"},
        {"0", 0, nullptr, "That file is not listed!"},
        {"99999999999999999999999", 0, nullptr, "That file is not listed!"},
        {"README.DOC", 1, "readme.doc", nullptr},
        {"notes.c", 3, "notes.c", nullptr},
        {"*.doc", 0, nullptr, "No wildcards allowed!"},
        {"read?e.doc", 0, nullptr, "No wildcards allowed!"},
        {"4", 0, nullptr, "No wildcards allowed!"},   // member 4 is a?b.txt
        {"missing.txt", 0, nullptr, "That file is not listed!"},
        {"docs/", 0, nullptr, "That file is not listed!"},   // member 5: nothing after the "/"
        {"..", 0, nullptr, "That file is not listed!"},
        {"x\\..", 0, nullptr, "That file is not listed!"},
        {"", 0, nullptr, "That file is not listed!"},
    };
    for (const FindCase& c : cases) {
        set_catalogue({"Readme.doc", "Prog.exe", "Notes.c", "a?b.txt", "docs/", "..", "x\\.."});
        MemberText text;
        std::snprintf(text, sizeof text, "%s", c.typed);
        sent();
        EXPECT_EQ(find_member(text), c.number) << c.typed;
        if (c.number != 0)
            EXPECT_STREQ(text, c.text_after) << c.typed;
        else
            EXPECT_EQ(sent(), c.message) << c.typed;
    }
}

TEST_F(FindMemberTest, ANumberBeyondTheCatalogueIsTriedAsAName)
{
    set_catalogue({"Readme.doc", "6"});
    MemberText text = "6";
    EXPECT_EQ(find_member(text), 2);
}

TEST_F(FindMemberTest, NamesComparedSoFarStayInLowerCase)
{
    set_catalogue({"Readme.doc", "Notes.c", "Later.txt"});
    MemberText text = "NOTES.C";
    EXPECT_EQ(find_member(text), 2);
    EXPECT_STREQ(catalogue[0].name, "readme.doc");
    EXPECT_STREQ(catalogue[1].name, "notes.c");
    EXPECT_STREQ(catalogue[2].name, "Later.txt");
}

TEST_F(FindMemberTest, ALongNameComesWholeForItsNumber)
{
    std::string long_name = "a/very/deep/directory/" + std::string(200, 'n') + ".txt";
    set_catalogue({long_name});
    MemberText text = "1";
    EXPECT_EQ(find_member(text), 1);
    EXPECT_EQ(std::string(text), long_name);
}

class TextFileTest : public ActionsTest {};

TEST_F(TextFileTest, ANulInTheFirst255BytesMakesABinaryFile)
{
    struct Case {
        size_t size;
        long nul_at;   // -1: none
        bool text;
    } cases[] = {
        {400, 300, true}, {400, 255, true}, {400, 254, false}, {400, 0, false},
        {255, -1, true},  {10, -1, true},   {0, -1, true},
    };
    for (const Case& c : cases) {
        std::string bytes(c.size, 'x');
        if (c.nul_at >= 0)
            bytes[size_t(c.nul_at)] = '\0';
        write_file(root / "f", bytes);
        EXPECT_EQ(is_text_file((root / "f").c_str()), c.text) << c.size << " " << c.nul_at;
    }
    EXPECT_FALSE(is_text_file((root / "missing").c_str()));
    EXPECT_FALSE(is_text_file((root / "tmp").c_str()));
}

class ExtractTest : public ActionsTest {};

TEST_F(ExtractTest, EachArchiveTypeGetsItsOwnCommandLine)
{
    const std::string t = temp_dir;
    struct Case {
        int8_t code;
        const char* program;
        Args argv;
    } cases[] = {
        {0, "pkxarc.com", {"pkxarc", "demo.arc", t, "Readme.doc"}},
        {1, "pkunpak.exe", {"pkunpak", "demo.arc", t, "Readme.doc"}},
        {2, "pak.exe", {"pak", "e", "demo.arc", t + "Readme.doc"}},
        {3, "arc.exe", {"arc", "e", "demo.arc", t + "Readme.doc"}},
        {4, "pkunzip.exe", {"pkunzip", "-x", "demo.arc", t, "Readme.doc"}},
        {5, "zoo.exe", {"zoo", "-e", "demo.arc", "Readme.doc"}},
        {6, "lharc.exe", {"lharc", "e", "demo.arc", t, "Readme.doc"}},
        {9, "lharc.exe", {"lharc", "e", "demo.arc", t, "Readme.doc"}},
        {10, "lharc.exe", {"lharc", "e", "demo.arc", t, "Readme.doc"}},
    };
    for (const Case& c : cases) {
        g_session.extractor = c.code;
        programs.calls.clear();
        programs.looked_up.clear();
        extract_member("demo.arc", "README.DOC", temp_dir.c_str());
        ASSERT_EQ(programs.calls.size(), 1u) << int(c.code);
        EXPECT_EQ(programs.looked_up, Args{c.program});
        EXPECT_EQ(programs.calls[0].path, std::string("/programs/") + c.program);
        EXPECT_EQ(programs.calls[0].argv, c.argv) << int(c.code);
    }
    for (int8_t code : {7, 8, 11, -1}) {
        g_session.extractor = code;
        programs.calls.clear();
        extract_member("demo.arc", "README.DOC", temp_dir.c_str());
        EXPECT_TRUE(programs.calls.empty()) << int(code);
    }
}

TEST_F(ExtractTest, MemberNamesReachTheArchiverAsOneArgumentEach)
{
    g_session.extractor = 4;
    struct Case {
        const char* member;
        const char* passed;
    } cases[] = {
        {"-rf", "?rf"},
        {"../x", "../x"},
        {"a;b", "A;b"},
        {"$(id)", "$(id)"},
        {"my file.txt", "My File.txt"},
        {"`reboot` && x > y", "`reboot` && x > y"},
        {"docs\\READ ME.txt", "Docs\\read Me.txt"},
    };
    for (const Case& c : cases) {
        programs.calls.clear();
        extract_member("demo.zip", c.member, temp_dir.c_str());
        ASSERT_EQ(programs.calls.size(), 1u);
        EXPECT_EQ(programs.calls[0].argv, (Args{"pkunzip", "-x", "demo.zip", temp_dir, c.passed})) << c.member;
    }
}

TEST_F(ExtractTest, AJoinedDirectoryAndMemberNeverLeadsOutOfTheWorkDirectory)
{
    struct Case {
        int8_t code;
        const char* member;
        Args argv;
    } cases[] = {
        {2, "../x", {"pak", "e", "demo.pak", temp_dir + "x"}},
        {3, "..\\..\\etc\\x", {"arc", "e", "demo.pak", temp_dir + "x"}},
        {3, "-rf", {"arc", "e", "demo.pak", temp_dir + "?rf"}},
        {3, "a;b", {"arc", "e", "demo.pak", temp_dir + "A;b"}},
    };
    for (const Case& c : cases) {
        g_session.extractor = c.code;
        programs.calls.clear();
        extract_member("demo.pak", c.member, temp_dir.c_str());
        ASSERT_EQ(programs.calls.size(), 1u);
        EXPECT_EQ(programs.calls[0].argv, c.argv) << c.member;
    }
}

TEST_F(ExtractTest, TheLocalScreenIsBlankWhileTheArchiverRunsAndComesBackAfter)
{
    g_session.extractor = 4;
    term_puts("first line\nsecond line\nthird ", 3);
    int col, row;
    scr_wherexy(col, row);
    scr_gotoxy(1, 24);
    scr_put_status("Status row", 0x5E);
    scr_gotoxy(col, row);
    std::vector<std::string> before;
    for (int r = 1; r <= 25; ++r)
        before.push_back(screen.row_text(r));
    sent();

    extract_member("demo.zip", "readme.doc", temp_dir.c_str());

    ASSERT_EQ(programs.calls.size(), 1u);
    const std::vector<std::string>& during = programs.calls[0].screen_rows;
    EXPECT_EQ(during[0], before[0]);
    EXPECT_EQ(during[1], before[1]);
    for (int r = row; r <= 25; ++r)
        EXPECT_EQ(during[size_t(r - 1)], std::string(80, ' ')) << "row " << r;
    // The line the extraction message went on, then the rest as it was.
    EXPECT_EQ(sent(), "Extracting [Readme.doc] ...\r\n");
    for (int r = 1; r <= 25; ++r) {
        if (r == row)
            continue;
        EXPECT_EQ(screen.row_text(r), before[size_t(r - 1)]) << "row " << r;
    }
    EXPECT_EQ(screen.row_text(row).substr(0, 33), "third Extracting [Readme.doc] ...");
    EXPECT_EQ(screen.cursor_row(), row + 1);
}

class ReadMemberTest : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        g_session.extractor = 4;
        set_catalogue({"Readme.doc", "Prog.exe", "Notes.c", "readme", "data.000", "data.0001", "../x", "Pics.ZIP"});
    }
    void read(const char* typed)
    {
        MemberText text;
        std::snprintf(text, sizeof text, "%s", typed);
        read_member("demo.zip", text, temp_dir.c_str());
    }
};

TEST_F(ReadMemberTest, ATextMemberIsExtractedPagedLoggedAndDeleted)
{
    extract_as("Line one\r\nLine two\r\n");
    read("1");
    ASSERT_EQ(programs.calls.size(), 1u);
    EXPECT_EQ(programs.calls[0].argv, (Args{"pkunzip", "-x", "demo.zip", temp_dir, "Readme.doc"}));
    EXPECT_EQ(sent(), "Extracting [Readme.doc] ...\r\n\r\nLine one\r\nLine two\r\n");
    EXPECT_EQ(log_text(), "  * Displayed [" + temp_dir + "Readme.doc]\r\n");
    EXPECT_TRUE(entries(temp_dir).empty());
}

TEST_F(ReadMemberTest, AFileOfAnotherLetterCaseIsTheMembersFile)
{
    programs.on_run = [this](const ProgramCall&) {
        write_file(temp_dir + "README.DOC", "upper case on disk\n");
        return 0;
    };
    read("readme.doc");
    EXPECT_NE(sent().find("upper case on disk"), std::string::npos);
    EXPECT_TRUE(entries(temp_dir).empty());
}

TEST_F(ReadMemberTest, BinaryExtensionsAreRefusedBeforeExtraction)
{
    extract_as("text\n");
    for (const char* typed : {"prog.exe", "data.000", "data.0001", "pics.zip"}) {
        programs.calls.clear();
        sent();
        read(typed);
        EXPECT_EQ(sent(), "That is not an ASCII file!") << typed;
        EXPECT_TRUE(programs.calls.empty()) << typed;
    }
    for (const char* typed : {"notes.c", "readme"}) {
        programs.calls.clear();
        read(typed);
        EXPECT_EQ(programs.calls.size(), 1u) << typed;
    }
}

TEST_F(ReadMemberTest, AFileAlreadyInTheWorkDirectoryIsLeftAlone)
{
    write_file(temp_dir + "README.DOC", "the operator's own file\n");
    extract_as("member\n");
    read("readme.doc");
    EXPECT_EQ(sent(), "Cannot access " + temp_dir + "readme.doc\r\n");
    EXPECT_TRUE(programs.calls.empty());
    EXPECT_EQ(read_file(temp_dir + "README.DOC"), "the operator's own file\n");
    EXPECT_EQ(log_text(), "");
}

TEST_F(ReadMemberTest, NoFileFromTheArchiverIsReported)
{
    programs.missing.insert("pkunzip.exe");
    read("notes.c");
    EXPECT_EQ(sent(), "Extracting [Notes.c] ...\r\nCannot access " + temp_dir + "notes.c\r\n");
}

TEST_F(ReadMemberTest, ABinaryMemberIsNotShownAndIsDeleted)
{
    extract_as(std::string("MZ\0\x01", 4) + "rest");
    read("notes.c");
    EXPECT_EQ(sent(), "Extracting [Notes.c] ...\r\nThat is not an ASCII file!");
    EXPECT_TRUE(entries(temp_dir).empty());
    EXPECT_EQ(log_text(), "");
}

TEST_F(ReadMemberTest, ASymbolicLinkFromTheArchiverIsNeitherFollowedNorLeft)
{
    write_file(root / "secret", "secret\n");
    programs.on_run = [this](const ProgramCall&) {
        fs::create_symlink(root / "secret", temp_dir + "notes.c");
        return 0;
    };
    read("notes.c");
    EXPECT_EQ(sent(), "Extracting [Notes.c] ...\r\nCannot access " + temp_dir + "notes.c\r\n");
    EXPECT_TRUE(entries(temp_dir).empty());
    EXPECT_EQ(read_file(root / "secret"), "secret\n");
}

TEST_F(ReadMemberTest, AMemberWithDirectoriesIsReadUnderItsLastNameInTheWorkDirectory)
{
    extract_as("escaped?\n");
    read("7");
    ASSERT_EQ(programs.calls.size(), 1u);
    EXPECT_EQ(programs.calls[0].argv, (Args{"pkunzip", "-x", "demo.zip", temp_dir, "../x"}));
    EXPECT_NE(sent().find("escaped?"), std::string::npos);
    EXPECT_EQ(log_text(), "  * Displayed [" + temp_dir + "x]\r\n");
    EXPECT_TRUE(entries(temp_dir).empty());
    EXPECT_EQ(entries(root), (std::vector<std::string>{"home", "tmp"}));
}

TEST_F(ReadMemberTest, ReadingTwiceExtractsTwice)
{
    extract_as("text\n");
    read("notes.c");
    read("notes.c");
    EXPECT_EQ(programs.calls.size(), 2u);
    EXPECT_TRUE(entries(temp_dir).empty());
}

TEST_F(ReadMemberTest, TheDoorEndingDuringThePageLeavesNoWorkFile)
{
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "line " + std::to_string(i) + "\n";
    extract_as(lines);
    console.on_idle = [this] { port.has_carrier = false; };
    // The More prompt waits for a key; the caller hangs up instead.
    EXPECT_THROW(read("notes.c"), DoorEnded);
    EXPECT_TRUE(entries(temp_dir).empty());
}

class ReadZooMemberTest : public ReadMemberTest {
protected:
    void SetUp() override
    {
        ReadMemberTest::SetUp();
        g_session.extractor = 5;
    }
};

TEST_F(ReadZooMemberTest, TheMemberIsFetchedFromTheCurrentDirectory)
{
    extract_as("zoo text\n");
    read("notes.c");
    ASSERT_EQ(programs.calls.size(), 1u);
    EXPECT_EQ(programs.calls[0].argv, (Args{"zoo", "-e", "demo.zip", "Notes.c"}));
    EXPECT_NE(sent().find("zoo text"), std::string::npos);
    EXPECT_EQ(log_text(), "  * Displayed [" + temp_dir + "notes.c]\r\n");
    EXPECT_EQ(entries(root), (std::vector<std::string>{"home", "tmp"}));
    EXPECT_TRUE(entries(temp_dir).empty());
}

TEST_F(ReadZooMemberTest, AFileOfItsNameInTheCurrentDirectoryIsNeverShown)
{
    write_file(root / "Notes.c", "not the member\n");
    extract_as("zoo text\n");
    read("notes.c");
    EXPECT_TRUE(programs.calls.empty());
    EXPECT_EQ(sent(), "Cannot access " + temp_dir + "notes.c\r\n");
    EXPECT_EQ(read_file(root / "Notes.c"), "not the member\n");
}

TEST_F(ReadZooMemberTest, AWorkDirectoryThatIsTheCurrentOneNeedsNoCopy)
{
    temp_dir = root.string() + "/";
    extract_as("zoo text\n");
    read("notes.c");
    EXPECT_NE(sent().find("zoo text"), std::string::npos);
    EXPECT_EQ(log_text(), "  * Displayed [" + temp_dir + "notes.c]\r\n");
    EXPECT_EQ(entries(root), (std::vector<std::string>{"home", "tmp"}));
}

}  // namespace
}  // namespace kestrova::testing
