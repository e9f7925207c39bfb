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
