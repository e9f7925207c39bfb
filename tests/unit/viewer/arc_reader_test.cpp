// The ARC and PAK reader on generated archives and on the reference archive of arc 5.21.
#include "reader_fixture.h"

#include "viewer/readers/readers.h"

using namespace kestrova;
using namespace kestrova::testing;
using expect::Ending;

namespace {

using ArcReader = ReaderTest;

// The sizes of 16 in the lists below depend on this text: 14 characters, CR and LF.
const std::string README = "Read me first.\r\n";

// The sizes cover the edges of the percentage: 1000 packed to 400, 300 grown to 450, a size of 0
// that cannot be divided by, and 77 packed to 0.
TEST_F(ArcReader, PakMethodsAndPercentages)
{
    std::vector<Shown> members = {
        {"readme.doc", "Stored  ", 16, 16, crc16_of(README)},
        {"crushed.txt", "Crushed ", 1000, 400, 0xC001, 1990, 1, 2, 3, 4, 6},
        {"distill.bin", "Distill", 300, 450, 0x1234},
        {"odd.dat", "Unknown", 0, 0, 0},
        {"gone.txt", "Packed  ", 77, 0, 0xBEEF},
    };
    EXPECT_EQ(list(synthetic("methods.pak"), ARC_READER), expect::listing("ARC", members, Ending::total));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(catalogue_names(),
              (std::vector<std::string>{"Readme.doc", "Crushed.txt", "Distill.bin", "Odd.dat", "Gone.txt"}));
    EXPECT_EQ(size_of(1), 1000);
}

// The first name has no NUL, so the end of its field must end it; in the second each control byte
// becomes a '?'.
TEST_F(ArcReader, NameFieldWithoutNulAndControlBytes)
{
    std::vector<Shown> members = {
        {"abcdefghijkl", "Stored  ", 8, 8, crc16_of("thirteen")},
        {"a?b?.txt", "Stored  ", 13, 13, crc16_of("control bytes")},
    };
    EXPECT_EQ(list(synthetic("names.arc"), ARC_READER), expect::listing("ARC", members, Ending::total));
    EXPECT_EQ(catalogue_names(), (std::vector<std::string>{"Abcdefghijkl", "A?b?.txt"}));
}

struct Damaged {
    const char* file;
    // At most 2, because the test takes this many from the front of a list of two.
    int members;
    Ending ending;
    const char* message;
};

// A header that does not begin with the marker, or that the end of the file cuts off,
// ends the list with the message and without a total; the end marker alone is an empty
// archive with a total.
const Damaged DAMAGED[] = {
    {"end_only.arc", 0, Ending::total, ""},
    {"cut_after_data.arc", 2, Ending::none, "Invalid archive!\n"},
    {"cut_in_data.arc", 2, Ending::none, "Invalid archive!\n"},
    {"cut_in_header.arc", 1, Ending::none, "Invalid archive!\n"},
    {"bad_marker.arc", 1, Ending::none, "Invalid archive!\n"},
};

// A member is listed from its header alone. cut_in_data.arc therefore still gives both, and the
// cut shows when the next header is looked for.
TEST_F(ArcReader, DamagedArchives)
{
    const std::vector<Shown> two = {
        {"first.txt", "Stored  ", 14, 14, crc16_of("first member\r\n")},
        {"second.txt", "Stored  ", 15, 15, crc16_of("second member\r\n")},
    };
    for (const Damaged& d : DAMAGED) {
        std::vector<Shown> members(two.begin(), two.begin() + d.members);
        EXPECT_EQ(list(synthetic(d.file), ARC_READER), expect::listing("ARC", members, d.ending, d.message))
            << d.file;
        // The count from the reading and the catalogue's own count must agree even after a bad
        // end.
        EXPECT_EQ(count, d.members) << d.file;
        EXPECT_EQ(listed.count(), d.members) << d.file;
    }
}

TEST_F(ArcReader, FullCatalogue)
{
    EXPECT_EQ(list(synthetic("members255.arc"), ARC_READER),
              expect::listing("ARC", numbered_members(255, "f%03d.txt", "Stored  ", crc16_of),
                              Ending::total));
    EXPECT_EQ(count, 255);
    // Entries count from 0, so 254 is the last of the 255.
    EXPECT_STREQ(shown(254), "F255.txt");
}

// The lines and the total are those of the full catalogue; the extra member adds only the message.
TEST_F(ArcReader, A256thMemberIsNotTakenAndTheListingSaysSo)
{
    EXPECT_EQ(list(synthetic("members256.arc"), ARC_READER),
              expect::listing("ARC", numbered_members(255, "f%03d.txt", "Stored  ", crc16_of),
                              Ending::total, "Only the first 255 members are listed\n"));
    EXPECT_EQ(count, 255);
    EXPECT_EQ(listed.count(), 255);
}

TEST_F(ArcReader, ReferenceArchiveOfArc521)
{
    std::string path = reference("sample.arc");
    // FAIL leaves the test, so a missing archive is reported once by its path.
    if (!file_there(path))
        FAIL() << "missing fixture " << path;
    // lsar gives the packed sizes independently of this reader. A name missing from the map would
    // read as 0 through operator[] and fail the comparison.
    std::map<std::string, long> packed = lsar_packed_sizes(path);
    ASSERT_EQ(packed.size(), 5u);
    auto crc_of = [](const char* name) { return crc16_of(file_bytes(reference("members/") + name)); };
    // arc sorts by name and picks each method itself; arc v names the same methods.
    std::vector<Shown> members = {
        {"data.bin", "Crunched", 1024, packed["DATA.BIN"], crc_of("DATA.BIN")},
        {"empty.txt", "Stored  ", 0, 0, 0},
        {"lorem.txt", "Crunched", 9300, packed["LOREM.TXT"], crc_of("LOREM.TXT")},
        {"nums.txt", "Stored  ", 8893, 8893, crc_of("NUMS.TXT")},
        {"readme.doc", "Stored  ", 94, 94, crc_of("README.DOC")},
    };
    EXPECT_EQ(list(path, ARC_READER), expect::listing("ARC", members, Ending::total));
    EXPECT_EQ(catalogue_names(),
              (std::vector<std::string>{"Data.bin", "Empty.txt", "Lorem.txt", "Nums.txt", "Readme.doc"}));
    // The other expected CRCs come from crc16_of itself, so one fixed value checks that function
    // too.
    EXPECT_EQ(crc_of("README.DOC"), 0x82C6);
}

}  // namespace
