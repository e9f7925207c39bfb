/*
 * Checks how download_marked turns the marked members of an archive into one temporary archive and
 * sends it. The fixture stands in for the outside programs: its on_run handler writes extracted
 * members, moves them into a plain-text archive and keeps a copy of what the transfer program is
 * handed. The tests pass marks to download_marked, then compare the recorded program calls, that
 * copy, the log, the caller's screen and what remains on disk. Calls are expected in the order
 * extract, pack, extract, pack, then one send.
 */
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
        // Members are numbered from 1 in this order. The names mix upper and lower case and one
        // carries a directory, so the tests can tell a stored name from a work file name and from
        // a logged one.
        set_catalogue(4, {"README.TXT", "SETUP.EXE", "Notes.c", "docs/GUIDE.TXT", "Last.doc"});
        // Extractors write the member; packers move their file into the archive, which
        // lists the name and the first line of each file it holds; the transfer program
        // takes the caller's Z.
        programs.on_run = [this](const ProgramCall& c) {
            std::string target = extraction_target(c);
            if (!target.empty()) {
                write_file(target, "member " + fs::path(target).filename().string() + "\n");
                return 0;
            }
            // The command letter decides here, not the argument count alone: zoo's extraction also
            // has four arguments, but with -e. The dsz call has five and falls through to the
            // transfer step below.
            if (c.argv.size() == 4 && (c.argv[1] == "m" || c.argv[1] == "-m" || c.argv[1] == "-M")) {
                // Zoo is given a bare name such as NOTES.C and runs in the work directory, so
                // names are resolved for the call and not taken as they stand.
                std::string file = as_found_by(c, c.argv[3]);
                // When the file isn't there the packer still returns 0 but adds nothing, so a
                // wrong path shows up as a line missing from sent_archive.
                if (fs::exists(file)) {
                    // Append mode creates the archive for the first member and extends it for
                    // later ones. It also keeps the text of an archive that was already there,
                    // which the leftover archive test depends on.
                    std::ofstream(as_found_by(c, c.argv[2]), std::ios::app)
                        << fs::path(file).filename().string() << ": " << read_file(file);
                    fs::remove(file);
                }
                return 0;
            }
            // The archive has to be read during the transfer, because the tests expect the work
            // directory to be empty once download_marked returns.
            sent_archive = read_file(c.argv.back());
            return 0;
        };
        console.on_idle = [this] {
            // The prompt tail is 9 characters long. The size test comes first because size() - 9
            // would wrap round on shorter output and compare would throw. With input already
            // waiting, nothing more is typed.
            if (port.sent.size() >= 9 && port.sent.compare(port.sent.size() - 9, 9, "[A]bort? ") == 0 && port.input.empty())
                port.type("z");
        };
    }

    // Returning the complete list lets one comparison catch a missing, extra or misplaced call.
    std::vector<Args> argvs()
    {
        std::vector<Args> out;
        for (const ProgramCall& c : programs.calls)
            out.push_back(c.argv);
        return out;
    }

    // The marks the caller set on these member numbers.
    std::vector<bool> marks_on(std::initializer_list<int> numbers)
    {
        // Member numbers start at 1 and flags at 0: with five members, {5, 2} gives false, true,
        // false, false, true. The order of the numbers is lost, and a number outside 1 to count()
        // would write outside the vector.
        std::vector<bool> marked(size_t(catalogue.count()), false);
        for (int n : numbers)
            marked[size_t(n - 1)] = true;
        return marked;
    }

    // Holds one "name: content" line for each packed member. Another transfer overwrites it, so in
    // a loop it belongs to the latest download.
    std::string sent_archive;
};

TEST_F(MarkedTest, MarkedZipMembersArePackedInCatalogueOrderLoggedSentAndDeleted)
{
    const std::string t = temp_dir;
    // The marks are given as 5 then 2, yet member 2, SETUP.EXE, must come out first.
    download_marked("demo.zip", catalogue, marks_on({5, 2}), temp_dir);

    EXPECT_EQ(argvs(), (std::vector<Args>{
                           {"pkunzip", "-x", "demo.zip", t, "SETUP.EXE"},
                           {"pkzip", "-m", t + "KESTRTMP.zip", t + "SETUP.EXE"},
                           {"pkunzip", "-x", "demo.zip", t, "Last.doc"},
                           {"pkzip", "-m", t + "KESTRTMP.zip", t + "Last.doc"},
                           {"dsz", "port", "1", "sz", t + "KESTRTMP.zip"},
                       }));
    EXPECT_EQ(programs.calls[1].path, "/programs/pkzip.exe");
    EXPECT_EQ(sent_archive, "SETUP.EXE: member SETUP.EXE\nLast.doc: member Last.doc\n");
    // Member paths are logged with the file name in lower case, while the archive name keeps its
    // capitals.
    EXPECT_EQ(log_text(), "  * Created archive with contents:\r\n"
                          "    - " + t + "setup.exe\r\n"
                          "    - " + t + "last.doc\r\n"
                          "  * Downloaded [" + t + "KESTRTMP.zip]\r\n");
    // Two members travel in one archive, so they count as a single download.
    EXPECT_EQ(g_session.session_downloads, 1);
    EXPECT_TRUE(entries(temp_dir).empty());
    std::string out = sent();
    // With a start position of 0, rfind can match only at the very beginning, so this is a "starts
    // with" test.
    EXPECT_EQ(out.rfind("\r\nCreating temporary archive ...\r\nExtracting [Setup.exe] ...\r\n"
                        "Extracting [Last.doc] ...\r\n\r\nTransfer Time: ", 0),
              0u);
    EXPECT_NE(out.find("Ready to send [ KESTRTMP.zip ] using Zmodem"), std::string::npos);
}

// Marks as the command loop holds them: one flag per member, the list as long as the
// catalogue, or shorter; a mark is a flag, so marking a member again changes nothing.
TEST_F(MarkedTest, EachMarkedMemberIsExtractedOnceInCatalogueOrder)
{
    struct Case {
        // Written out instead of built by marks_on, since the length is part of the case: two
        // flags leave members 3 to 5 unmarked, and seven flags run two past the five members and
        // must add nothing.
        std::vector<bool> marked;
        Args extracted;
    } cases[] = {
        {{false, false, false, false, true}, {"Last.doc"}},
        {{true, false, true, false, true}, {"README.TXT", "Notes.c", "Last.doc"}},
        {{false, true}, {"SETUP.EXE"}},   // marks for the first members only
        {{true, true, true, true, true, true, true}, {"README.TXT", "SETUP.EXE", "Notes.c", "docs/GUIDE.TXT", "Last.doc"}},
    };
    for (const Case& c : cases) {
        // Recorded calls pile up across downloads, so without this a later case would also count
        // the extractions of earlier ones.
        programs.calls.clear();
        download_marked("demo.zip", catalogue, c.marked, temp_dir);
        Args extracted;
        // Only the extractor's calls count here; the member name is its last argument.
        for (const ProgramCall& call : programs.calls)
            if (call.argv[0] == "pkunzip")
                extracted.push_back(call.argv.back());
        EXPECT_EQ(extracted, c.extracted);
        EXPECT_TRUE(entries(temp_dir).empty());
    }
}

TEST_F(MarkedTest, EachArchiveTypeHasItsPacker)
{
    const std::string t = temp_dir;
    struct Case {
        int8_t code;
        const char* program;
        // The work file is handed over as it lies on the disk, under the name its archiver
        // gave it.
        Args packer;
        std::string cwd;      // where it runs; empty: the door's current directory
        const char* packed;   // that name
    } cases[] = {
        {0, "pkarc.com", {"pkarc", "m", t + "KESTRTMP.arc", t + "NOTES.C"}, "", "NOTES.C"},
        {1, "pkpak.exe", {"pkpak", "m", t + "KESTRTMP.arc", t + "NOTES.C"}, "", "NOTES.C"},
        // Told the work directory and the stored name, these write the stored name too.
        {2, "pak.exe", {"pak", "m", t + "KESTRTMP.pak", t + "NOTES.C"}, "", "NOTES.C"},
        {3, "arc.exe", {"arc", "m", t + "KESTRTMP.arc", t + "NOTES.C"}, "", "NOTES.C"},
        {4, "pkzip.exe", {"pkzip", "-m", t + "KESTRTMP.zip", t + "NOTES.C"}, "", "NOTES.C"},
        // ZOO packs the file of that name where it runs: in the work directory.
        {5, "zoo.exe", {"zoo", "-M", t + "KESTRTMP.zoo", "NOTES.C"}, t, "NOTES.C"},
        {6, "lharc.exe", {"lharc", "m", t + "KESTRTMP.lzh", t + "NOTES.C"}, "", "NOTES.C"},
        {9, "lharc.exe", {"lharc", "m", t + "KESTRTMP.lzh", t + "NOTES.C"}, "", "NOTES.C"},
        {10, "lharc.exe", {"lharc", "m", t + "KESTRTMP.lzh", t + "NOTES.C"}, "", "NOTES.C"},
    };
    for (const Case& c : cases) {
        set_catalogue(c.code, {"README.TXT", "SETUP.EXE", "NOTES.C"}, NameCase::capitalised);
        programs.calls.clear();
        download_marked("demo", catalogue, marks_on({3}), temp_dir);
        // Extract, pack and send make three calls. This is an ASSERT because the lines below index
        // calls 1 and 2. The code is cast to int since a stream would print an int8_t as a
        // character.
        ASSERT_EQ(programs.calls.size(), 3u) << int(c.code);
        EXPECT_EQ(programs.calls[1].path, std::string("/programs/") + c.program);
        EXPECT_EQ(programs.calls[1].argv, c.packer) << int(c.code);
        EXPECT_EQ(programs.calls[1].child.cwd, c.cwd) << int(c.code);
        // The transfer program must get the same archive path the packer wrote to, which is the
        // packer's third argument.
        EXPECT_EQ(programs.calls[2].argv.back(), c.packer[2]);
        EXPECT_EQ(sent_archive, std::string(c.packed) + ": member " + c.packed + "\n") << int(c.code);
        EXPECT_TRUE(entries(temp_dir).empty()) << int(c.code);
        // The door runs in root here, so a file extracted or packed in the wrong directory would
        // appear beside these two entries.
        EXPECT_EQ(entries(root), (std::vector<std::string>{"home", "tmp"})) << int(c.code);
    }
}

TEST_F(MarkedTest, AMemberWithDirectoriesIsPackedFromItsWorkFile)
{
    const std::string t = temp_dir;
    // The extractor is asked for docs/GUIDE.TXT but the work file lands directly in the work
    // directory, so the packer and the log get the path without docs/.
    download_marked("demo.zip", catalogue, marks_on({4}), temp_dir);
    ASSERT_EQ(argvs().size(), 3u);
    EXPECT_EQ(argvs()[0], (Args{"pkunzip", "-x", "demo.zip", t, "docs/GUIDE.TXT"}));
    EXPECT_EQ(argvs()[1], (Args{"pkzip", "-m", t + "KESTRTMP.zip", t + "GUIDE.TXT"}));
    EXPECT_EQ(sent_archive, "GUIDE.TXT: member GUIDE.TXT\n");
    EXPECT_NE(log_text().find("    - " + t + "guide.txt\r\n"), std::string::npos);
}

// What a call that was killed may leave where a member lands goes; the member is packed.
TEST_F(MarkedTest, WhatWasLeftWhereAMemberLandsIsReplacedByTheMember)
{
    // Differs from the stored Notes.c only in case, so the leftover has to be found without regard
    // to case. On a case-sensitive disk it would otherwise survive beside the new file and fail
    // the empty directory check.
    write_file(temp_dir + "NOTES.c", "left over\n");
    const std::string t = temp_dir;
    download_marked("demo.zip", catalogue, marks_on({1, 3}), temp_dir);
    // Two members at two calls each, plus the transfer.
    EXPECT_EQ(argvs().size(), 5u);
    EXPECT_EQ(sent_archive, "README.TXT: member README.TXT\nNotes.c: member Notes.c\n");
    EXPECT_EQ(sent().find("Cannot access"), std::string::npos);
    EXPECT_NE(log_text().find("    - " + t + "notes.c\r\n"), std::string::npos);
    EXPECT_TRUE(entries(temp_dir).empty());
}

TEST_F(MarkedTest, ZooExtractsAndPacksInTheWorkDirectoryAndLeavesTheCurrentOneAlone)
{
    set_catalogue(5, {"README.TXT", "SETUP.EXE", "NOTES.C"});
    // Both files share a name, apart from case, with something zoo works on. They would be changed
    // or removed if zoo ran in the current directory.
    write_file(root / "Notes.c", "the operator's");
    write_file(root / "KESTRTMP.zoo", "the operator's too");
    write_file(temp_dir + "readme.txt", "left over");
    download_marked("demo.zoo", catalogue, marks_on({1, 3}), temp_dir);
    const std::string t = temp_dir;
    // Zoo runs in the work directory, where the relative name demo.zoo would not be found, so it
    // must be given the full path.
    const std::string archive = root.string() + "/demo.zoo";
    EXPECT_EQ(argvs(), (std::vector<Args>{
                           {"zoo", "-e", archive, "README.TXT"},
                           {"zoo", "-M", t + "KESTRTMP.zoo", "README.TXT"},
                           {"zoo", "-e", archive, "NOTES.C"},
                           {"zoo", "-M", t + "KESTRTMP.zoo", "NOTES.C"},
                           {"dsz", "port", "1", "sz", t + "KESTRTMP.zoo"},
                       }));
    ASSERT_EQ(programs.calls.size(), 5u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(programs.calls[i].child.cwd, t) << i;
    // Only the zoo calls move to the work directory; an empty cwd means the transfer runs in the
    // door's current directory.
    EXPECT_EQ(programs.calls[4].child.cwd, "");
    EXPECT_EQ(sent_archive, "README.TXT: member README.TXT\nNOTES.C: member NOTES.C\n");
    EXPECT_EQ(read_file(root / "Notes.c"), "the operator's");
    EXPECT_EQ(read_file(root / "KESTRTMP.zoo"), "the operator's too");
    EXPECT_EQ(entries(root), (std::vector<std::string>{"KESTRTMP.zoo", "Notes.c", "home", "tmp"}));
    EXPECT_TRUE(entries(temp_dir).empty());
}

TEST_F(MarkedTest, APackerThatLeavesTheFileBehindLeavesNothingAfterAll)
{
    // Without pkzip nothing moves the extracted README.TXT away and no archive comes into being,
    // so download_marked has to delete the work file itself.
    programs.missing = {"pkzip.exe"};
    download_marked("demo.zip", catalogue, marks_on({1}), temp_dir);
    // The member is still logged; with no archive there is nothing to send.
    EXPECT_NE(log_text().find("    - " + temp_dir + "readme.txt\r\n"), std::string::npos);
    EXPECT_NE(sent().find("Cannot access KESTRTMP.zip"), std::string::npos);
    EXPECT_TRUE(entries(temp_dir).empty());
}

TEST_F(MarkedTest, AnArchiveLeftFromBeforeDoesNotAddItsMembers)
{
    // The packer appends, so if this file stayed, its Old.txt line would come ahead of README.TXT
    // in what is sent.
    write_file(temp_dir + "KESTRTMP.zip", "Old.txt: from before\n");
    download_marked("demo.zip", catalogue, marks_on({1}), temp_dir);
    EXPECT_EQ(sent_archive, "README.TXT: member README.TXT\n");
    EXPECT_TRUE(entries(temp_dir).empty());
}

}  // namespace
}  // namespace kestrova::testing
