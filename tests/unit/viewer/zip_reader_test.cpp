// The ZIP reader on generated archives and on archives of Info-ZIP zip.
#include "reader_fixture.h"

#include "viewer/readers/readers.h"

using namespace kestrova;
using namespace kestrova::testing;
using expect::Ending;

namespace {

using ZipReader = ReaderTest;

const std::string README = "Read me first.\r\n";

TEST_F(ZipReader, MethodNamesInsideAndOutsideTheTable)
{
    const std::string low = "low crc 65987\r\n";
    ASSERT_LT(crc32_of(low), 0x10000u);
    std::vector<Shown> members = {
        {"readme.txt", "Stored", 16, 16, crc32_of(README)},
        {"low_crc.txt", "Stored", 15, 15, crc32_of(low)},
        {"deflated.txt", "Deflated", 2000, 640, 0x24A48D44},
        {"m1.bin", "Shrunk", 100, 60, 0x11111111},
        {"m7.bin", "Factor6", 100, 60, 0x77777777},
        {"m9.bin", "Deflat64", 100, 60, 0x99999999},
        {"m12.bin", "BZip2", 100, 60, 0x12121212},
        {"m14.bin", "LZMA", 100, 60, 0x14141414},
        {"m98.bin", "PPMd", 100, 60, 0x98989898},
        {"m77.bin", "Unknown", 100, 60, 0x77770000},
    };
    EXPECT_EQ(list(synthetic("methods.zip"), ZIP_READER), expect::listing("ZIP", members, Ending::total));
    EXPECT_EQ(count, 10);
    // Names are not capitalised in this format.
    EXPECT_STREQ(shown(1), "low_crc.txt");
    EXPECT_EQ(size_of(2), 2000);
}

// A name in UTF-8, by the header's flag or by Info-ZIP's Unicode path block, is shown in the
// letters of code page 437 ('?' where it has none); the archivers keep the UTF-8 name (the
// block's, which unzip lists). A name without either is code page 437 as it is, and so is a
// flagged name that is no UTF-8 and a block that belongs to another name. The encryption
// flag marks a member.
TEST_F(ZipReader, UnicodeNamesAreShownInCodePage437AndEncryptedMembersMarked)
{
    std::string sent = list(synthetic("names_utf8.zip"), ZIP_READER);
    struct Case {
        std::string stored, shown;
        bool utf8, encrypted;
    };
    const Case cases[] = {
        {"caf\xc3\xa9.txt", "caf\x82.txt", true, false},
        {"na\xc3\xafve.txt", "na\x8bve.txt", true, false},
        {"\xe2\x82\xacuro.txt", "?uro.txt", true, false},
        {"\x82t\x82.txt", "\x82t\x82.txt", false, false},
        {"plain.txt", "plain.txt", false, false},
        {"bad\xff.txt", "bad\xff.txt", false, false},
        {"locked.txt", "locked.txt", false, true},
    };
    ASSERT_EQ(listed.count(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Member& m = listed.members[i];
        EXPECT_EQ(m.stored_name, cases[i].stored) << i;
        EXPECT_EQ(m.shown_name, cases[i].shown) << i;
        EXPECT_EQ(m.listed_name, cases[i].shown) << i;
        EXPECT_EQ(m.utf8_name, cases[i].utf8) << i;
        EXPECT_EQ(m.encrypted, cases[i].encrypted) << i;
    }
    EXPECT_NE(sent.find("  7* locked.txt    Stored  "), std::string::npos) << sent;
}

TEST_F(ZipReader, LongNamesAreKeptWholeAndControlBytesShowAsQuestionMarks)
{
    const std::string cut(MEMBER_NAME_MAX, 'x');   // 300 x's and .txt, cut at the bound
    // The listing line has room for 61 columns of it on 132 columns, the last one the mark
    // of a name cut to fit.
    std::vector<Shown> members = {
        {"docs/manual/chapter-one.txt", "Stored", 13, 13, crc32_of("chapter one\r\n")},
        {"bad?name?.txt", "Stored", 15, 15, crc32_of("control bytes\r\n")},
        {std::string(60, 'x') + "\xaf", "Stored", 6, 6, crc32_of("long\r\n")},
    };
    EXPECT_EQ(list(synthetic("names.zip"), ZIP_READER), expect::listing("ZIP", members, Ending::total));
    EXPECT_EQ(catalogue_names(), (std::vector<std::string>{"docs/manual/chapter-one.txt", "bad?name?.txt", cut}));
}

TEST_F(ZipReader, DataDescriptorsTakeSizesFromTheCentralDirectoryAndTheWalkGoesOn)
{
    const std::string signed_text = fixture_text(2000, 7);
    std::vector<Shown> members = {
        {"before.txt", "Stored", 23, 23, crc32_of("before the descriptor\r\n")},
        {"signed.txt", "Stored", 2000, 2000, crc32_of(signed_text)},
        {"bare.txt", "Stored", 30, 30, crc32_of("descriptor without signature\r\n")},
        {"after.txt", "Stored", 23, 23, crc32_of("after the descriptors\r\n")},
    };
    EXPECT_EQ(list(synthetic("descriptors.zip"), ZIP_READER),
              expect::listing("ZIP", members, Ending::total));
    EXPECT_EQ(size_of(1), 2000);
}

TEST_F(ZipReader, Zip64SizesInTheLocalHeaderTheDescriptorAndTheEndRecords)
{
    std::vector<Shown> members = {
        {"-", "Stored", 9, 9, crc32_of("Kestrova\n")},
        {"wide.txt", "Stored", 23, 23, crc32_of("zip64 data descriptor\r\n")},
        {"unmarked.txt", "Stored", 41, 41, crc32_of("zip64 descriptor, sizes 0 in the header\r\n")},
        {"last.txt", "Stored", 18, 18, crc32_of("the walk goes on\r\n")},
    };
    EXPECT_EQ(list(synthetic("zip64.zip"), ZIP_READER), expect::listing("ZIP", members, Ending::total));
}

struct Short {
    const char* file;
    std::vector<Shown> members;
    Ending ending;
    const char* message;
};

// The walk ends at the first signature that is no local header's. The end of the file
// after a member, inside a header or inside the central directory is damage: the members
// before it, then one word of it.
TEST_F(ZipReader, TheFirstSignatureThatIsNoLocalHeaderOrTheEndOfTheFileEndsTheList)
{
    const Shown first = {"first.txt", "Stored", 14, 14, crc32_of("first member\r\n")};
    const Shown second = {"second.txt", "Stored", 15, 15, crc32_of("second member\r\n")};
    const Short cases[] = {
        {"empty.zip", {}, Ending::total, ""},
        {"plain_text.zip", {}, Ending::total, ""},
        {"cut_in_header.zip", {first}, Ending::none, "Invalid archive!\n"},
        {"cut_in_name.zip", {first}, Ending::none, "Invalid archive!\n"},
        {"no_directory.zip", {first, second}, Ending::none, "Invalid archive!\n"},
        {"cut_in_directory.zip", {first, second}, Ending::none, "Invalid archive!\n"},
        // Sizes after the data and no central directory to take them from: the header's
        // zeros are listed and the walk cannot go on.
        {"descriptor_no_directory.zip",
         {{"before.txt", "Stored", 23, 23, crc32_of("before the descriptor\r\n")}, {"signed.txt", "Stored", 0, 0, 0}},
         Ending::total, ""},
    };
    for (const Short& c : cases) {
        EXPECT_EQ(list(synthetic(c.file), ZIP_READER), expect::listing("ZIP", c.members, c.ending, c.message))
            << c.file;
        EXPECT_EQ(count, int(c.members.size())) << c.file;
    }
}

TEST_F(ZipReader, FullCatalogue)
{
    EXPECT_EQ(list(synthetic("members255.zip"), ZIP_READER),
              expect::listing("ZIP", numbered_members(255, "f%03d.txt", "Stored", crc32_of),
                              Ending::total));
    EXPECT_EQ(count, 255);
}

TEST_F(ZipReader, A256thMemberIsNotTakenAndTheListingSaysSo)
{
    EXPECT_EQ(list(synthetic("members256.zip"), ZIP_READER),
              expect::listing("ZIP", numbered_members(255, "f%03d.txt", "Stored", crc32_of),
                              Ending::total, "Only the first 255 members are listed\n"));
    EXPECT_EQ(count, 255);
    EXPECT_STREQ(shown(254), "f255.txt");
}

TEST_F(ZipReader, ReferenceArchiveOfInfoZip)
{
    std::string path = reference("sample.zip");
    if (!file_there(path))
        FAIL() << "missing fixture " << path;
    std::map<std::string, long> packed = lsar_packed_sizes(path);
    ASSERT_EQ(packed.size(), 5u);
    auto crc_of = [](const char* name) { return crc32_of(file_bytes(reference("members/") + name)); };
    std::vector<Shown> members = {
        {"readme.doc", "Deflated", 94, packed["README.DOC"], crc_of("README.DOC")},
        {"nums.txt", "Deflated", 8893, packed["NUMS.TXT"], crc_of("NUMS.TXT")},
        {"lorem.txt", "Deflated", 9300, packed["LOREM.TXT"], crc_of("LOREM.TXT")},
        {"data.bin", "Stored", 1024, 1024, crc_of("DATA.BIN")},
        {"empty.txt", "Stored", 0, 0, 0},
    };
    EXPECT_EQ(list(path, ZIP_READER), expect::listing("ZIP", members, Ending::total));
    EXPECT_EQ(crc_of("README.DOC"), 0x1941AFC7u);
}

TEST_F(ZipReader, ZipWritingToAPipe)
{
    std::string path = tool_extra("streamed.zip");
    if (!file_there(path))
        FAIL() << "missing fixture " << path;
    std::map<std::string, long> packed = lsar_packed_sizes(path);
    ASSERT_EQ(packed.size(), 2u);
    auto crc_of = [](const char* name) { return crc32_of(file_bytes(tool_extra("members/") + name)); };
    std::vector<Shown> members = {
        {"hello.txt", "Deflated", 16, packed["HELLO.TXT"], crc_of("HELLO.TXT")},
        {"lines.txt", "Deflated", 1000, packed["LINES.TXT"], crc_of("LINES.TXT")},
    };
    EXPECT_EQ(list(path, ZIP_READER), expect::listing("ZIP", members, Ending::total));
}

}  // namespace
