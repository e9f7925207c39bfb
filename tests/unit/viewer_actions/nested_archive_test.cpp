// Archives within archives: which member names are archives to open, and the directory an
// inner archive lives in, which nothing outlives.
#include "actions_fixture.h"

#include "kit/door_exit.h"
#include "viewer/nested_archive.h"

namespace kestrova::testing {
namespace {

class NestedArchiveTest : public ActionsTest {};

// As the front end chooses a kind for a name, letter case aside; the default archiver's
// kind only for a name that holds one of its texts.
TEST_F(NestedArchiveTest, AMembersNameChoosesTheKindItIsOpenedAs)
{
    struct Case {
        const char* name;
        int8_t extractor;   // the record's code
        int kind;           // the code of the kind chosen; -1 for none
    } cases[] = {
        {"INNER.LZH", 4, 6},
        {"deep.zip", 6, 4},
        {"OLD.ARC", 4, 3},
        {"old.arc", 0, 0},         // an ARC code stays
        {"tools.exe", 4, 9},
        {"BOX.7Z", 4, 13},
        {"pages.tar.gz", 4, 14},
        {"Pages.TGZ", 6, 14},
        {"disks.rar", 4, 12},
        {"files.zip.rar", 6, 4},   // a text of the door's own kinds anywhere wins
        {"readme.txt", 4, -1},     // no text of any kind: the default archiver's is not taken
        {"rar", 4, -1},
        {"data.000", 4, -1},
    };
    for (const Case& c : cases) {
        g_session.extractor = c.extractor;
        const ArchiveKind* kind = member_archive_kind(c.name);
        EXPECT_EQ(kind == nullptr ? -1 : int(kind->code), c.kind) << c.name;
    }
}

// The read command hands a member named as an archive to the opener, before any
// extraction of its own; a member the opener finds no archive is no text either.
TEST_F(NestedArchiveTest, TheReadCommandHandsArchivesToTheOpener)
{
    set_catalogue(4, {"README.DOC", "PICS.ZIP", "TOOLS.LZH", "data.000"});
    extract_as("text\n");
    struct Case {
        const char* typed;
        int opened_as;        // the kind handed to the opener; -1: not handed over
        bool is_archive;      // what the opener answers
        const char* caller_sees;
        size_t archiver_runs;
    } cases[] = {
        {"pics.zip", 4, false, "That is not an ASCII file!", 0},
        {"3", 6, true, "", 0},
        {"readme.doc", -1, false, "Extracting [Readme.doc] ...\r\n\r\ntext\r\n", 1},
        {"data.000", -1, false, "That is not an ASCII file!", 0},
    };
    for (const Case& c : cases) {
        programs.calls.clear();
        int opened_as = -1;
        std::string asked_as;
        read_member("demo.zip", catalogue, c.typed, temp_dir,
                    [&](const Member& member, const std::string& asked, const ArchiveKind& kind) {
                        opened_as = kind.code;
                        asked_as = asked + " " + member.stored_name;
                        return c.is_archive;
                    });
        EXPECT_EQ(opened_as, c.opened_as) << c.typed;
        EXPECT_EQ(sent(), c.caller_sees) << c.typed;
        EXPECT_EQ(programs.calls.size(), c.archiver_runs) << c.typed;
        if (c.opened_as == 6) {
            EXPECT_EQ(asked_as, "tools.lzh TOOLS.LZH");
        }
    }
}

TEST_F(NestedArchiveTest, ThePlaceIsMadeEmptyAndGoesWithEverythingInIt)
{
    // What a killed call left under the name goes first.
    fs::create_directories(temp_dir + "KESTRTMP.3/archive");
    write_file(temp_dir + "KESTRTMP.3/archive/OLD.ZIP", "left over");
    {
        InnerArchivePlace place(temp_dir, 3);
        ASSERT_TRUE(place.ready());
        EXPECT_EQ(place.archive_dir(), temp_dir + "KESTRTMP.3/archive/");
        EXPECT_EQ(place.work_dir(), temp_dir + "KESTRTMP.3/work/");
        EXPECT_TRUE(entries(place.archive_dir()).empty());
        EXPECT_TRUE(entries(place.work_dir()).empty());
        write_file(place.archive_dir() + "INNER.ZIP", "inner");
        write_file(place.work_dir() + "README.DOC", "member");
    }
    EXPECT_TRUE(entries(temp_dir).empty());
}

TEST_F(NestedArchiveTest, TheDoorsEndRemovesThePlacesOfEveryLevel)
{
    InnerArchivePlace second(temp_dir, 2);
    InnerArchivePlace third(temp_dir, 3);
    write_file(third.work_dir() + "README.DOC", "member");
    EXPECT_THROW(door_exit(EXIT_CARRIER_LOST), DoorEnded);
    EXPECT_TRUE(DoorEndWatch::ended);
    EXPECT_EQ(DoorEndWatch::entries_at_end, std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrova::testing
