/*
 * These tests drive the viewer's member commands: finding a member by what the caller typed,
 * extracting it, reading it, and cleaning up when the door ends part-way. The fixture holds the
 * state they share: the catalogue, the work directory, the clock, and records of programs run and
 * text sent. Outside RealProgramsTest no real archiver starts; programs.on_run or extract_as plays
 * its part by writing the file it would have left. Taking sent() also empties it, so a test calls
 * it once to drop older output and again to compare.
 */
#include "actions_fixture.h"

#include "kit/door_exit.h"
#include "viewer/download.h"
#include "viewer/marked.h"
#include "viewer/member_actions.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace kestrova::testing {
namespace {

using Args = std::vector<std::string>;

class FindMemberTest : public ActionsTest {};

// One look-up and its outcome. The number is a position in the catalogue counted from 1, which
// leaves 0 free to mean refused; message is null where a member is found, since nothing is sent
// then.
struct FindCase {
    const char* typed;
    int number;             // 0: refused
    const char* message;    // what the caller sees when refused
};

TEST_F(FindMemberTest, NumbersNamesWildcardsAndNamesWithoutAFile)
{
    // 259 is 256 + 3, so it would find member 3 if the typed number were ever cut to eight bits.
    // The row of 23 nines does not fit in 64 bits and has to be refused, not wrapped round to some
    // small number.
    const FindCase cases[] = {
        {"3", 3, nullptr},
        {"1", 1, nullptr},
        {"9", 0, "That file is not listed!"},
        {"259", 0, "That file is not listed!"},
        {"0", 0, "That file is not listed!"},
        {"99999999999999999999999", 0, "That file is not listed!"},
        {"README.DOC", 1, nullptr},
        {"notes.c", 3, nullptr},
        {"NoTeS.C", 3, nullptr},
        {"*.doc", 0, "No wildcards allowed!"},
        {"read?e.doc", 0, "No wildcards allowed!"},
        {"4", 0, "No wildcards allowed!"},   // member 4 is a?b.txt
        {"8", 0, "No wildcards allowed!"},   // member 8 stores a control byte, shown as "?"
        {"missing.txt", 0, "That file is not listed!"},
        {"docs/", 0, "That file is not listed!"},   // member 5: nothing after the "/"
        {"..", 0, "That file is not listed!"},
        {"x\\..", 0, "That file is not listed!"},
        {"", 0, "That file is not listed!"},
    };
    // The hex escape in the last name ends at the dot, which is no hex digit, so exactly one
    // control byte is stored. The order matters, as the table above refers to members by position.
    set_catalogue(0, {"README.DOC", "PROG.EXE", "NOTES.C", "a?b.txt", "docs/", "..", "x\\..", "BEL\x07.TXT"});
    for (const FindCase& c : cases) {
        sent();
        EXPECT_EQ(find_member(catalogue, c.typed), c.number) << c.typed;
        // The message is read only for refused rows, so its null pointer never reaches the string
        // comparison.
        EXPECT_EQ(sent(), c.number != 0 ? "" : c.message) << c.typed;
    }
}

// A member in a folder is found by its name alone too (ARJ keeps the folder in the name, as
// ZIP, LZH and tar do); a whole name that matches comes first.
TEST_F(FindMemberTest, AMemberInAFolderIsFoundByItsNameAlone)
{
    // Members 2 and 3 share the last name README.TXT. Typing readme.txt gives 2 because that is
    // its whole name, while 3 needs its folder typed. A folder that was typed has to match:
    // x/guide.txt is not cut down to guide.txt.
    set_catalogue(11, {"docs/GUIDE.TXT", "README.TXT", "OTHER/README.TXT"}, NameCase::capitalised);
    const FindCase cases[] = {
        {"guide.txt", 1, nullptr},
        {"GUIDE.TXT", 1, nullptr},
        {"docs/guide.txt", 1, nullptr},
        {"readme.txt", 2, nullptr},
        {"other/readme.txt", 3, nullptr},
        {"x/guide.txt", 0, "That file is not listed!"},
    };
    for (const FindCase& c : cases) {
        sent();
        EXPECT_EQ(find_member(catalogue, c.typed), c.number) << c.typed;
        EXPECT_EQ(sent(), c.number != 0 ? "" : c.message) << c.typed;
    }
}

TEST_F(FindMemberTest, ANumberBeyondTheCatalogueIsTriedAsAName)
{
    // With two members, 6 is out of range as a number, so it is compared with the names and finds
    // the second. A typed 9 in the first test takes the same path and is refused only because no
    // member has that name.
    set_catalogue(4, {"README.DOC", "6"});
    EXPECT_EQ(find_member(catalogue, "6"), 2);
}

// A look-up compares lowered copies: the catalogue keeps every face of every name.
TEST_F(FindMemberTest, ALookUpLeavesTheCatalogueAsItWas)
{
    set_catalogue(0, {"README.DOC", "NOTES.C", "LATER.TXT"});
    // A copy, not a reference, or the loop below would compare the catalogue with itself.
    std::vector<Member> before = catalogue.members;
    EXPECT_EQ(find_member(catalogue, "NOTES.C"), 2);
    EXPECT_EQ(find_member(catalogue, "later.txt"), 3);
    // This has to stop the test on failure, because the loop indexes both vectors by the old size.
    ASSERT_EQ(catalogue.members.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(catalogue.members[i].stored_name, before[i].stored_name);
        EXPECT_EQ(catalogue.members[i].shown_name, before[i].shown_name);
        EXPECT_EQ(catalogue.members[i].listed_name, before[i].listed_name);
    }
    // Fixed spellings as well: comparing before with after would also pass if both held the same
    // wrong names.
    EXPECT_EQ(catalogue.member(1).shown_name, "Readme.doc");
    EXPECT_EQ(catalogue.member(2).stored_name, "NOTES.C");
}

class TextFileTest : public ActionsTest {};

TEST_F(TextFileTest, ANulInTheFirst255BytesMakesABinaryFile)
{
    // The first 255 bytes have the indexes 0 to 254. A NUL at 254 is therefore the last that makes
    // the file binary, and one at 255 is already outside. Files shorter than that, the empty one
    // included, are judged by the bytes they have.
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
    // What cannot be read as a file is not text: the first path does not exist and the second is
    // the work directory.
    EXPECT_FALSE(is_text_file((root / "missing").c_str()));
    EXPECT_FALSE(is_text_file((root / "tmp").c_str()));
}

class ExtractTest : public ActionsTest {
protected:
    // Extract the member storing stored (shown capitalised) with the archiver of code.
    const ProgramCall& extract(int8_t code, const std::string& archive, const std::string& stored)
    {
        // Clearing makes calls[0] the run of this extraction. The reference returned points into
        // that vector, so it is good only until the next extract().
        programs.calls.clear();
        programs.looked_up.clear();
        extract_member(archive, *archive_kind(code), member_named(stored, NameCase::capitalised), temp_dir);
        EXPECT_EQ(programs.calls.size(), 1u) << int(code) << " " << stored;
        // EXPECT lets the test go on after a failure, so there must be something to refer to when
        // no program ran. Being static, it outlives this call.
        static const ProgramCall none;
        return programs.calls.empty() ? none : programs.calls[0];
    }
};

TEST_F(ExtractTest, EachArchiveTypeGetsItsOwnCommandLine)
{
    const std::string t = temp_dir;
    // The door's current directory is the test's root, so the relative demo.arc becomes this path
    // when an archiver has to run elsewhere.
    const std::string here = root.string() + "/";
    // The rows differ in how the work directory is passed. Codes 2 and 3 get it joined to the
    // member in one argument, code 5 gets it as the directory to run in, and the others as an
    // argument of its own before the member.
    struct Case {
        int8_t code;
        const char* program;
        Args argv;
        std::string cwd;   // where it runs; empty: the door's current directory
    } cases[] = {
        {0, "pkxarc.com", {"pkxarc", "demo.arc", t, "README.DOC"}, ""},
        {1, "pkunpak.exe", {"pkunpak", "demo.arc", t, "README.DOC"}, ""},
        {2, "pak.exe", {"pak", "e", "demo.arc", t + "README.DOC"}, ""},
        {3, "arc.exe", {"arc", "e", "demo.arc", t + "README.DOC"}, ""},
        {4, "pkunzip.exe", {"pkunzip", "-x", "demo.arc", t, "README.DOC"}, ""},
        // ZOO extracts where it runs: in the work directory, handed the archive's whole path.
        {5, "zoo.exe", {"zoo", "-e", here + "demo.arc", "README.DOC"}, t},
        {6, "lharc.exe", {"lharc", "e", "demo.arc", t, "README.DOC"}, ""},
        {9, "lharc.exe", {"lharc", "e", "demo.arc", t, "README.DOC"}, ""},
        {10, "lharc.exe", {"lharc", "e", "demo.arc", t, "README.DOC"}, ""},
    };
    for (const Case& c : cases) {
        const ProgramCall& call = extract(c.code, "demo.arc", "README.DOC");
        // The whole list is compared, so a second look-up, such as one for another program, would
        // fail here too.
        EXPECT_EQ(programs.looked_up, Args{c.program});
        EXPECT_EQ(call.path, std::string("/programs/") + c.program);
        EXPECT_EQ(call.argv, c.argv) << int(c.code);
        EXPECT_EQ(call.child.cwd, c.cwd) << int(c.code);
        // Ended when the call's time is up, and held to that much processor time.
        EXPECT_EQ(call.child.limits.deadline, call_deadline()) << int(c.code);
        EXPECT_EQ(call.child.limits.cpu_seconds, call_deadline() - clock.now()) << int(c.code);
    }
}

// An archiver's file may grow to the member's listed size with a margin: one that reaches
// the limit was cut off there and goes. A member listed larger than the room left on the
// work file system (less the reserve) is refused before any archiver runs.
TEST_F(ExtractTest, AMemberIsBoundedByItsListedSizeAndTheRoomLeft)
{
    // Negative, so it cannot be mistaken for a real count; on_run replaces it with the limit the
    // call was given.
    constexpr int64_t CUT_OFF = -1;   // the archiver writes until its limit stops it
    // A listed size of 1000 gives a margin of 1000 / 8 + 65536 = 65661 and a limit one byte above
    // their sum, 66662. A file of 66661 bytes is accepted, and one of 66662 has reached the limit
    // and is refused. An empty member still gets a limit of 65537.
    struct Case {
        const char* what;
        int64_t listed;
        int64_t written;
        Fetched fetched;
    } cases[] = {
        {"as listed", 1000, 1000, Fetched::yes},
        {"larger than listed, within the margin", 1000, 1000 + 125 + 65536, Fetched::yes},
        {"cut off at the limit", 1000, CUT_OFF, Fetched::cannot_unpack},
        {"an empty member", 0, 0, Fetched::yes},
        {"listed larger than the room", int64_t(1) << 62, 0, Fetched::no_room},
    };
    for (const Case& c : cases) {
        set_catalogue(4, {"BIG.TXT"});
        catalogue.members[0].size = c.listed;
        programs.calls.clear();
        // The limit is taken from the call itself, so the cut-off row writes exactly as much as
        // the archiver was allowed.
        programs.on_run = [&c](const ProgramCall& call) {
            uint64_t limit = call.child.limits.file_bytes;
            write_file(extraction_target(call), std::string(c.written == CUT_OFF ? limit : uint64_t(c.written), 'x'));
            return 0;
        };
        EXPECT_EQ(fetch_member("demo.zip", catalogue, catalogue.member(1), temp_dir), c.fetched) << c.what;
        if (c.fetched == Fetched::no_room) {
            EXPECT_TRUE(programs.calls.empty()) << c.what;
        } else {
            ASSERT_EQ(programs.calls.size(), 1u) << c.what;
            // The extra byte is what tells a file that just fills the margin from one that was
            // stopped by the limit.
            EXPECT_EQ(programs.calls[0].child.limits.file_bytes, uint64_t(c.listed + c.listed / 8 + 65536 + 1)) << c.what;
        }
        // On success the file stays for the caller of fetch_member to use and delete. After a
        // refusal or a cut-off nothing may remain, not even the partial file.
        EXPECT_EQ(entries(temp_dir), c.fetched == Fetched::yes ? std::vector<std::string>{"BIG.TXT"}
                                                                : std::vector<std::string>{})
            << c.what;
        // Clears the way for the next row; removing a path that is not there is no error, so the
        // failing rows can pass through here too.
        fs::remove(temp_dir + "BIG.TXT");
    }
}

TEST_F(ExtractTest, TheArchiverIsHandedTheStoredNameAsOneArgument)
{
    // Kept in a variable because the table below holds only a pointer into it, which has to stay
    // valid for the whole loop.
    std::string long_name = "a/very/deep/directory/" + std::string(200, 'N') + ".TXT";
    const char* names[] = {
        "README.DOC",   // not the catalogue's "Readme.doc"
        "-rf",          // an adapter keeps it from being an option
        "../x",
        "a;b",
        "$(id)",
        "my file.txt",
        "`reboot` && x > y",
        "docs\\READ ME.txt",
        "a[1].txt",     // a pattern for unzip: its adapter escapes it
        long_name.c_str(),
    };
    for (const char* stored : names) {
        const ProgramCall& call = extract(4, "demo.zip", stored);
        // Comparing the full argument list shows that the name arrives as one element, unchanged,
        // with its spaces, quotes and shell characters neither split nor escaped.
        EXPECT_EQ(call.argv, (Args{"pkunzip", "-x", "demo.zip", temp_dir, stored})) << stored;
        // This call clears the recorded runs, so the reference from the zip extraction must not be
        // used after it.
        const ProgramCall& zoo = extract(5, "/files/demo.zoo", stored);
        EXPECT_EQ(zoo.argv, (Args{"zoo", "-e", "/files/demo.zoo", stored})) << stored;
    }
}

TEST_F(ExtractTest, AJoinedDirectoryAndMemberNeverLeadsOutOfTheWorkDirectory)
{
    // Only the last part of the stored name is joined to the directory, and a backslash separates
    // parts as a slash does: ..\..\etc\x becomes x. A name such as -rf needs no change here, since
    // the directory in front keeps it from starting with a dash.
    struct Case {
        int8_t code;
        const char* stored;
        std::string joined;
    } cases[] = {
        {2, "../x", temp_dir + "x"},
        {3, "..\\..\\etc\\x", temp_dir + "x"},
        {3, "/etc/passwd", temp_dir + "passwd"},
        {3, "-rf", temp_dir + "-rf"},
        {3, "a;b", temp_dir + "a;b"},
        {2, "README.DOC", temp_dir + "README.DOC"},   // the stored name, as every archiver gets it
    };
    for (const Case& c : cases) {
        const ProgramCall& call = extract(c.code, "demo.pak", c.stored);
        EXPECT_EQ(call.argv, (Args{c.code == 2 ? "pak" : "arc", "e", "demo.pak", c.joined})) << c.stored;
    }
}

TEST_F(ExtractTest, TheLocalScreenIsBlankWhileTheArchiverRunsAndComesBackAfter)
{
    term_puts("first line\nsecond line\nthird ", 3);
    int col, row;
    // Writing the status row moves the cursor, so its place after the unfinished third line is
    // saved and put back. The extraction message has to carry on from there.
    scr_wherexy(col, row);
    scr_gotoxy(1, 24);
    scr_put_status("Status row", 0x5E);
    scr_gotoxy(col, row);
    std::vector<std::string> before;
    for (int r = 1; r <= 25; ++r)
        before.push_back(screen.row_text(r));
    sent();

    extract_member("demo.zip", *archive_kind(4), member_named("README.DOC", NameCase::lower), temp_dir);

    ASSERT_EQ(programs.calls.size(), 1u);
    // The rows as they stood while the program was running, recorded with the call. Index 0 is
    // screen row 1, hence the r - 1 below.
    const std::vector<std::string>& during = programs.calls[0].screen_rows;
    EXPECT_EQ(during[0], before[0]);
    EXPECT_EQ(during[1], before[1]);
    // Blanking starts at the row the message was on and goes down to row 25; the finished lines
    // above it stay visible.
    for (int r = row; r <= 25; ++r)
        EXPECT_EQ(during[size_t(r - 1)], std::string(80, ' ')) << "row " << r;
    // The line the extraction message went on, then the rest as it was.
    EXPECT_EQ(sent(), "Extracting [Readme.doc] ...\r\n");
    // The message's own row is left out because it has gained text since the snapshot. It is
    // checked separately below: 6 characters of "third " and 27 of message make the 33 compared.
    for (int r = 1; r <= 25; ++r) {
        if (r == row)
            continue;
        EXPECT_EQ(screen.row_text(r), before[size_t(r - 1)]) << "row " << r;
    }
    EXPECT_EQ(screen.row_text(row).substr(0, 33), "third Extracting [Readme.doc] ...");
    // The line end sent after the message puts the cursor at the row below, so the restored screen
    // continues where the caller's does.
    EXPECT_EQ(screen.cursor_row(), row + 1);
}

class ReadMemberTest : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        // The tests count on these positions: 1 is README.DOC and 7 is ../x. The readme without an
        // extension and the two data files are there for the extension check.
        set_catalogue(4, {"README.DOC", "PROG.EXE", "Notes.c", "readme", "data.000", "data.0001", "../x", "Pics.ZIP"});
    }
    void read(const std::string& typed) { read_member("demo.zip", catalogue, typed, temp_dir); }
};

TEST_F(ReadMemberTest, ATextMemberIsExtractedPagedLoggedAndDeleted)
{
    extract_as("Line one\r\nLine two\r\n");
    read("1");
    ASSERT_EQ(programs.calls.size(), 1u);
    EXPECT_EQ(programs.calls[0].argv, (Args{"pkunzip", "-x", "demo.zip", temp_dir, "README.DOC"}));
    EXPECT_EQ(sent(), "Extracting [Readme.doc] ...\r\n\r\nLine one\r\nLine two\r\n");
    // The log names the work file by the lowered name, although the archiver was asked for
    // README.DOC and wrote that.
    EXPECT_EQ(log_text(), "  * Displayed [" + temp_dir + "readme.doc]\r\n");
    EXPECT_TRUE(entries(temp_dir).empty());
}

TEST_F(ReadMemberTest, AFileOfAnotherLetterCaseIsTheMembersFile)
{
    // This spelling is neither the stored README.DOC nor the lowered readme.doc, so the file is
    // found only if letter case is ignored. Deleting must then use the spelling on disk, or the
    // work directory would not end up empty.
    programs.on_run = [this](const ProgramCall&) {
        write_file(temp_dir + "ReadMe.Doc", "mixed case on disk\n");
        return 0;
    };
    read("readme.doc");
    EXPECT_NE(sent().find("mixed case on disk"), std::string::npos);
    EXPECT_TRUE(entries(temp_dir).empty());
}

TEST_F(ReadMemberTest, BinaryExtensionsAreRefusedBeforeExtraction)
{
    extract_as("text\n");
    // No opener is passed by read(), so pics.zip is refused like the other binary names. data.0001
    // shows that an extension of digits is refused at four characters as well as at three.
    for (const char* typed : {"prog.exe", "data.000", "data.0001", "pics.zip"}) {
        programs.calls.clear();
        sent();
        read(typed);
        EXPECT_EQ(sent(), "That is not an ASCII file!") << typed;
        EXPECT_TRUE(programs.calls.empty()) << typed;
    }
    // The other side of the rule: an ordinary extension, or none at all, goes on to the archiver.
    for (const char* typed : {"notes.c", "readme"}) {
        programs.calls.clear();
        read(typed);
        EXPECT_EQ(programs.calls.size(), 1u) << typed;
    }
}

// What a call that was killed may leave at the work path: it goes, and the member's own
// bytes are shown; a link is removed, never followed.
TEST_F(ReadMemberTest, WhatWasLeftAtTheWorkPathIsReplacedByTheMember)
{
    // Lies outside the work directory. If a left-over link were followed, this text would be shown
    // or overwritten, and the checks at the end of the loop would notice.
    write_file(root / "secret", "secret\n");
    struct Case {
        const char* what;
        std::function<void()> leave;
    } cases[] = {
        {"a file of the stored name", [this] { write_file(temp_dir + "README.DOC", "left over\n"); }},
        {"a file of the shown name", [this] { write_file(temp_dir + "readme.doc", "left over\n"); }},
        {"a file of another case", [this] { write_file(temp_dir + "ReadMe.DOC", "left over\n"); }},
        {"a link to a file outside", [this] { fs::create_symlink(root / "secret", temp_dir + "README.DOC"); }},
        {"a dangling link", [this] { fs::create_symlink(root / "nowhere", temp_dir + "readme.doc"); }},
    };
    extract_as("the member\n");
    for (const Case& c : cases) {
        c.leave();
        programs.calls.clear();
        // Log lines add up over the rows, so the file is removed to leave just this row's line to
        // compare.
        fs::remove(home_dir + "KESTROVA.LOG");
        sent();
        read("readme.doc");
        EXPECT_EQ(programs.calls.size(), 1u) << c.what;
        EXPECT_EQ(sent(), "Extracting [Readme.doc] ...\r\n\r\nthe member\r\n") << c.what;
        EXPECT_EQ(log_text(), "  * Displayed [" + temp_dir + "readme.doc]\r\n") << c.what;
        EXPECT_TRUE(entries(temp_dir).empty()) << c.what;
        EXPECT_EQ(read_file(root / "secret"), "secret\n") << c.what;
        // Writing through the dangling link would have created its target, so the target's absence
        // shows that the link itself was replaced.
        EXPECT_FALSE(fs::exists(root / "nowhere")) << c.what;
    }
}

TEST_F(ReadMemberTest, NoFileFromTheArchiverIsReported)
{
    // The program cannot be found, so nothing is written to the work directory. The caller still
    // gets the extraction message first, and the failure on the next line.
    programs.missing.insert("pkunzip.exe");
    read("notes.c");
    // The member as the caller knows it, never the server's path.
    EXPECT_EQ(sent(), "Extracting [Notes.c] ...\r\nCannot access notes.c\r\n");
}

TEST_F(ReadMemberTest, ABinaryMemberIsNotShownAndIsDeleted)
{
    // The length of 4 is needed because the literal holds a NUL, at which a plain conversion would
    // stop. That NUL has index 2, well inside the bytes examined, and the extension .c is not
    // refused beforehand, so it is the content that decides.
    extract_as(std::string("MZ\0\x01", 4) + "rest");
    read("notes.c");
    EXPECT_EQ(sent(), "Extracting [Notes.c] ...\r\nThat is not an ASCII file!");
    EXPECT_TRUE(entries(temp_dir).empty());
    EXPECT_EQ(log_text(), "");
}

TEST_F(ReadMemberTest, ASymbolicLinkFromTheArchiverIsNeitherFollowedNorLeft)
{
    write_file(root / "secret", "secret\n");
    // Here the archiver itself makes the link, after any clearing of the work path. It counts as
    // no file at all, so the caller gets the same message as when nothing was extracted.
    programs.on_run = [this](const ProgramCall&) {
        fs::create_symlink(root / "secret", temp_dir + "notes.c");
        return 0;
    };
    read("notes.c");
    EXPECT_EQ(sent(), "Extracting [Notes.c] ...\r\nCannot access notes.c\r\n");
    EXPECT_TRUE(entries(temp_dir).empty());
    EXPECT_EQ(read_file(root / "secret"), "secret\n");
}

TEST_F(ReadMemberTest, AMemberWithDirectoriesIsReadUnderItsLastNameInTheWorkDirectory)
{
    extract_as("escaped?\n");
    read("7");
    ASSERT_EQ(programs.calls.size(), 1u);
    // The archiver needs the full stored name to find the member, while the file is looked for and
    // logged under the last part, x.
    EXPECT_EQ(programs.calls[0].argv, (Args{"pkunzip", "-x", "demo.zip", temp_dir, "../x"}));
    EXPECT_NE(sent().find("escaped?"), std::string::npos);
    EXPECT_EQ(log_text(), "  * Displayed [" + temp_dir + "x]\r\n");
    EXPECT_TRUE(entries(temp_dir).empty());
    // A file written to the parent of the work directory would appear in this list as x.
    EXPECT_EQ(entries(root), (std::vector<std::string>{"home", "tmp"}));
}

TEST_F(ReadMemberTest, ReadingTwiceExtractsTwice)
{
    extract_as("text\n");
    read("notes.c");
    read("notes.c");
    // The work file goes after each reading, so the second one has nothing to reuse and runs the
    // archiver again.
    EXPECT_EQ(programs.calls.size(), 2u);
    EXPECT_TRUE(entries(temp_dir).empty());
}

class ReadZooMemberTest : public ReadMemberTest {
protected:
    void SetUp() override
    {
        ReadMemberTest::SetUp();
        // Replaces the catalogue the base class has just made, so it has to come after the base
        // SetUp.
        set_catalogue(5, {"NOTES.C", "README.DOC"});
    }
    // Hides the base's read(), which is not virtual and names a zip archive. Tests of this fixture
    // therefore get the zoo one.
    void read(const std::string& typed) { read_member("demo.zoo", catalogue, typed, temp_dir); }
};

TEST_F(ReadZooMemberTest, TheMemberIsExtractedInTheWorkDirectory)
{
    extract_as("zoo text\n");
    read("notes.c");
    ASSERT_EQ(programs.calls.size(), 1u);
    // The archive was given as a relative name. Since the program runs in the work directory, it
    // is made absolute against the current directory first.
    EXPECT_EQ(programs.calls[0].argv, (Args{"zoo", "-e", root.string() + "/demo.zoo", "NOTES.C"}));
    EXPECT_EQ(programs.calls[0].child.cwd, temp_dir);
    EXPECT_EQ(sent(), "Extracting [Notes.c] ...\r\n\r\nzoo text\r\n");
    EXPECT_EQ(log_text(), "  * Displayed [" + temp_dir + "notes.c]\r\n");
    EXPECT_EQ(entries(root), (std::vector<std::string>{"home", "tmp"}));
    EXPECT_TRUE(entries(temp_dir).empty());
}

TEST_F(ReadZooMemberTest, AFileOfItsNameInTheCurrentDirectoryIsNeitherShownNorTouched)
{
    // Has the very name zoo will extract, in the directory the door runs in. An extraction run
    // there would overwrite it, and a look-up there would show it to the caller.
    write_file(root / "NOTES.C", "not the member\n");
    extract_as("zoo text\n");
    read("notes.c");
    EXPECT_EQ(programs.calls.size(), 1u);
    EXPECT_EQ(sent(), "Extracting [Notes.c] ...\r\n\r\nzoo text\r\n");
    EXPECT_EQ(read_file(root / "NOTES.C"), "not the member\n");
    EXPECT_TRUE(entries(temp_dir).empty());
}

TEST_F(ReadZooMemberTest, AWorkDirectoryThatIsTheCurrentOneServesToo)
{
    // The trailing slash is required, since names are appended to this directory directly.
    temp_dir = root.string() + "/";
    extract_as("zoo text\n");
    read("notes.c");
    ASSERT_EQ(programs.calls.size(), 1u);
    EXPECT_EQ(programs.calls[0].child.cwd, temp_dir);
    EXPECT_NE(sent().find("zoo text"), std::string::npos);
    EXPECT_EQ(log_text(), "  * Displayed [" + temp_dir + "notes.c]\r\n");
    // The work file was written among these entries, so finding just the two directories shows
    // that it was deleted.
    EXPECT_EQ(entries(root), (std::vector<std::string>{"home", "tmp"}));
}

// The door ending in the middle of a command, through its one exit path: the work file is
// gone when the exit is reached, before anything unwinds (a real exit unwinds nothing).
class DoorEndTest : public ActionsTest {};

// Ends of the prompts, not whole ones: they are compared with the last characters sent, which
// tells that the door is now waiting for that answer.
constexpr const char* MORE_PROMPT = "ontinuous? ";
constexpr const char* PROTOCOL_PROMPT = "[A]bort? ";
constexpr const char* RETRY_PROMPT = "try again? ";

TEST_F(DoorEndTest, AWorkFileIsGoneWhenTheDoorEndsInTheMiddleOfItsCommand)
{
    // Long enough that reading stops at a page prompt before the text ends.
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "line " + std::to_string(i) + "\n";
    enum class Command { read, download, marked };
    // The status matters only in the retry rows, where 1 makes the transfer fail so that the retry
    // prompt is reached. The other rows end before a transfer is finished.
    struct Case {
        const char* what;
        Command command;
        const char* prompt;   // where the caller stops answering
        int code;             // 2: the carrier is lost there; 3: the caller is inactive
        int transfer_status;
    } cases[] = {
        {"read, carrier lost at More", Command::read, MORE_PROMPT, 2, 0},
        {"read, inactive at More", Command::read, MORE_PROMPT, 3, 0},
        {"download, carrier lost at the protocol prompt", Command::download, PROTOCOL_PROMPT, 2, 0},
        {"download, inactive at the protocol prompt", Command::download, PROTOCOL_PROMPT, 3, 0},
        {"download, carrier lost at the retry prompt", Command::download, RETRY_PROMPT, 2, 1},
        {"download, inactive at the retry prompt", Command::download, RETRY_PROMPT, 3, 1},
        {"marked, carrier lost at the protocol prompt", Command::marked, PROTOCOL_PROMPT, 2, 0},
        {"marked, inactive at the protocol prompt", Command::marked, PROTOCOL_PROMPT, 3, 0},
    };
    for (const Case& c : cases) {
        // Puts back what the previous row changed: it may have dropped the carrier, moved the
        // clock on and set the flag that the door has ended.
        set_catalogue(4, {"NOTES.TXT", "OTHER.TXT"});
        port.has_carrier = true;
        port.input.clear();
        clock.set(1000);
        DoorEndWatch::ended = false;
        // Plays three programs, told apart by their arguments: an archiver extracting, which has a
        // target file; an archiver moving a file into an archive, which has -m; and otherwise the
        // transfer program, which returns the row's status.
        programs.on_run = [&lines, &c](const ProgramCall& call) {
            std::string target = extraction_target(call);
            if (!target.empty()) {
                write_file(target, lines);
                return 0;
            }
            // The size is tested first so that the indexes below exist. Appending the name makes
            // the archive file exist, and removing the source does what a move does.
            if (call.argv.size() == 4 && call.argv[1] == "-m") {
                std::ofstream(call.argv[2], std::ios::app) << call.argv[3] << "\n";
                fs::remove(as_found_by(call, call.argv[3]));
                return 0;
            }
            return c.transfer_status;
        };
        // The retry prompt comes only after a protocol was chosen and its transfer failed, so
        // those rows answer z first. The other rows have no answers to give.
        std::vector<std::pair<std::string, std::string>> steps;
        if (std::string(c.prompt) == RETRY_PROMPT)
            steps.push_back({PROTOCOL_PROMPT, "z"});
        caller_answers(steps);
        // The scripted answers work through this same hook, so it is kept and called first by the
        // new one.
        auto answer = console.on_idle;
        console.on_idle = [this, &c, answer]() mutable {
            answer();
            const std::string& out = port.sent;
            size_t n = std::strlen(c.prompt);
            // Waits until the scripted answers are used up and the output ends in the prompt. The
            // size is compared before the subtraction, which is unsigned and would wrap round on a
            // short output.
            if (!port.input.empty() || out.size() < n || out.compare(out.size() - n, n, c.prompt) != 0)
                return;
            // A lost carrier shows at once. Inactivity builds up instead: the clock moves one step
            // at each idle call until the door gives up.
            if (c.code == 2)
                port.has_carrier = false;
            else
                clock.advance(1);
        };
        // Drops the previous row's text, so that the inactivity message looked for below can only
        // be this row's.
        sent();
        // Matches no row, so a command that returns normally, without ending the door, fails the
        // comparison.
        int code = -1;
        try {
            if (c.command == Command::read)
                read_member("demo.zip", catalogue, "notes.txt", temp_dir);
            else if (c.command == Command::download)
                download_member("demo.zip", catalogue, catalogue.member(1), temp_dir);
            else
                download_marked("demo.zip", catalogue, {true, true}, temp_dir);
        } catch (const DoorEnded& e) {
            code = e.code;
        }
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_TRUE(DoorEndWatch::ended) << c.what;
        // The check that counts: this list was taken at the exit itself. The directory is also
        // empty afterwards if destructors clean up while the exception unwinds, which a real exit
        // would not do.
        EXPECT_EQ(DoorEndWatch::entries_at_end, std::vector<std::string>{}) << c.what;
        EXPECT_TRUE(entries(temp_dir).empty()) << c.what;
        if (c.code == 3) {
            EXPECT_NE(sent().find("Keyboard inactivity, returning to BBS"), std::string::npos) << c.what;
        }
        com_open(1, 0);   // the door's end let the line go
    }
}

// A command that ended takes its work file off the door's end: a file put at that path
// afterwards (the next command's, the operator's) is not the door's to delete then.
TEST_F(DoorEndTest, AFinishedCommandLeavesNothingForTheDoorsEndToDelete)
{
    set_catalogue(4, {"NOTES.TXT"});
    extract_as("text\n");
    read_member("demo.zip", catalogue, "notes.txt", temp_dir);
    download_work_file(temp_dir + "KESTRTMP.zip", "KESTRTMP.zip");   // not there: refused
    // The same paths the two commands above used. If either were still noted for deletion, its
    // file would be missing from the list taken at the exit.
    write_file(temp_dir + "NOTES.TXT", "made afterwards\n");
    write_file(temp_dir + "KESTRTMP.zip", "made afterwards\n");
    EXPECT_THROW(door_exit(EXIT_NORMAL), DoorEnded);
    EXPECT_EQ(DoorEndWatch::entries_at_end, (std::vector<std::string>{"KESTRTMP.zip", "NOTES.TXT"}));
}

// The real programs, started as the door starts them.
class RealProgramsTest : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        // From here on programs are really started, so these tests judge by the files the scripts
        // write and not by recorded calls.
        set_child_programs(nullptr);
        // The door's own standard input is something other than /dev/null while the
        // programs run, so that a program that inherited it would show it.
        ASSERT_EQ(::pipe(stdin_pipe), 0);
        saved_stdin = ::dup(0);
        ::dup2(stdin_pipe[0], 0);
    }
    // Undoes SetUp in reverse: standard input is restored before the pipe is closed, and the base
    // class goes last.
    void TearDown() override
    {
        ::dup2(saved_stdin, 0);
        ::close(saved_stdin);
        ::close(stdin_pipe[0]);
        ::close(stdin_pipe[1]);
        ActionsTest::TearDown();
    }
    // An executable script in the current directory, where programs are looked for first.
    void program(const std::string& name, const std::string& body)
    {
        // Permissions are set after writing, because a newly written file is not executable and
        // could not be started.
        write_file(root / name, "#!/bin/sh\n" + body);
        fs::permissions(root / name, fs::perms::owner_all);
    }

    // GoogleTest runs TearDown even when SetUp failed. With -1 in these fields the dup2 and close
    // calls then merely fail, and the real standard input is left alone.
    int stdin_pipe[2] = {-1, -1};
    int saved_stdin = -1;
};

// Each member file says what its archiver's standard input was and where it ran.
TEST_F(RealProgramsTest, ArchiversAndTheTransferProgramReadNothingFromTheDoorsInput)
{
    // Prints two lines: what descriptor 0 is linked to, as inherited from the script, and the
    // directory it runs in.
    const std::string report = "{ readlink /proc/self/fd/0; pwd; }";
    program("pkunzip.exe", report + " > \"$3$4\"\n");    // -x ARCHIVE DIR MEMBER
    // The member name is relative, so the file lands in the work directory only if the program was
    // started there.
    program("zoo.exe", report + " > \"$3\"\n");          // -e ARCHIVE MEMBER
    program("dsz.com", report + " > \"" + root.string() + "/sent\"\n");

    set_catalogue(4, {"ZIPPED.TXT"});
    read_member("demo.zip", catalogue, "zipped.txt", temp_dir);
    set_catalogue(5, {"ZOOED.TXT"});
    read_member("demo.zoo", catalogue, "zooed.txt", temp_dir);
    std::string here = root.string();
    std::string work = root.string() + "/tmp";
    // The zip archiver reports the door's own directory and the zoo one the work directory. Both
    // must show /dev/null; an inherited input would show as a pipe.
    EXPECT_EQ(sent(), "Extracting [Zipped.txt] ...\r\n\r\n/dev/null\r\n" + here + "\r\n"
                      "Extracting [Zooed.txt] ...\r\n\r\n/dev/null\r\n" + work + "\r\n");
    EXPECT_TRUE(entries(temp_dir).empty());

    write_file(temp_dir + "file.txt", "x");
    EXPECT_EQ(run_dsz(temp_dir + "file.txt", 'Z'), 0);
    EXPECT_EQ(read_file(root / "sent"), "/dev/null\n" + here + "\n");
}

}  // namespace
}  // namespace kestrova::testing
