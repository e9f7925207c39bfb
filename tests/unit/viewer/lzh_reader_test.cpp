// The LZH reader on generated archives and on archives of the installed lha.
#include "reader_fixture.h"

#include "viewer/readers/readers.h"

using namespace kestrova;
using namespace kestrova::testing;
using expect::Ending;

namespace {

using LzhReader = ReaderTest;

// The names go into the expected lines capitalised, and the method text stands in the stowage
// column unchanged. The percentage comes from expect::percent, in whole numbers: 700 of 1200 is
// 58, so 42%, and 1800 of 5000 is 36, so 64%.
TEST_F(LzhReader, MethodTextIsTheStowageAndNamesAreCapitalised)
{
    // The first member relies on the default date of Shown; the second carries its own, so both
    // date and time must be read per member.
    std::vector<Shown> members = {
        {"Readme.doc", "-lh1-", 1200, 700, 0x1A2B},
        {"Notes.txt", "-lh1-", 5000, 1800, 0x3C4D, 1991, 12, 31, 23, 59, 58},
    };
    // The reader overload of list() takes the first kind of the reader's format, and the LZH label
    // rests on that choice.
    EXPECT_EQ(list(synthetic("lh1.lzh"), LZH_READER), expect::listing("LZH", members, Ending::total));
    EXPECT_EQ(catalogue_names(), (std::vector<std::string>{"Readme.doc", "Notes.txt"}));
    EXPECT_EQ(size_of(1), 5000);
}

TEST_F(LzhReader, HeaderLevelsZeroOneAndTwo)
{
    // Only the first letter of a whole path is raised, not that of each directory. The sizes count
    // the CR LF: "level zero" is 10 + 2 = 12 bytes.
    std::vector<Shown> members = {
        {"Level0.txt", "-lh0-", 12, 12, crc16_of("level zero\r\n")},
        {"Sub/dir/level1.txt", "-lh0-", 11, 11, crc16_of("level one\r\n")},
        {"Docs/level2.txt", "-lh0-", 11, 11, crc16_of("level two\r\n")},
    };
    EXPECT_EQ(list(synthetic("levels.lzh"), LZH_READER), expect::listing("LZH", members, Ending::total));
}

TEST_F(LzhReader, ControlBytesInTheMethodText)
{
    std::vector<Shown> members = {{"Odd.txt", "-l?h-", 5, 5, crc16_of("odd\r\n")}};
    EXPECT_EQ(list(synthetic("odd_method.lzh"), LZH_READER), expect::listing("LZH", members, Ending::total));
}

TEST_F(LzhReader, NoHeaderOrTheEndOfTheFileEndsTheListWithATotal)
{
    const std::vector<Shown> two = {
        {"First.txt", "-lh0-", 14, 14, crc16_of("first member\r\n")},
        {"Second.txt", "-lh0-", 15, 15, crc16_of("second member\r\n")},
    };
    // The number is how many of the two members are still listed: a cut in the second name loses
    // that member, a cut in its data keeps it at its full 15 bytes. With 0 members the size sum is
    // 0, so expect::total leaves out the single rule.
    const std::pair<const char*, int> cases[] = {
        {"plain_text.lzh", 0}, {"cut_in_name.lzh", 1}, {"cut_in_data.lzh", 2}};
    for (const auto& [file, n] : cases) {
        std::vector<Shown> members(two.begin(), two.begin() + n);
        EXPECT_EQ(list(synthetic(file), LZH_READER), expect::listing("LZH", members, Ending::total)) << file;
        EXPECT_EQ(count, n) << file;
    }
}

TEST_F(LzhReader, FullCatalogue)
{
    EXPECT_EQ(list(synthetic("members255.lzh"), LZH_READER),
              expect::listing("LZH", numbered_members(255, "F%03d.txt", "-lh0-", crc16_of),
                              Ending::total));
    EXPECT_EQ(count, 255);
}

TEST_F(LzhReader, A256thMemberIsNotTakenAndTheListingSaysSo)
{
    // The total after the message sums the 255 kept members only.
    EXPECT_EQ(list(synthetic("members256.lzh"), LZH_READER),
              expect::listing("LZH", numbered_members(255, "F%03d.txt", "-lh0-", crc16_of),
                              Ending::total, "Only the first 255 members are listed\n"));
    EXPECT_EQ(count, 255);
    EXPECT_EQ(listed.count(), 255);
}

TEST_F(LzhReader, ReferenceArchiveOfLha)
{
    std::string path = reference("sample.lzh");
    if (!file_there(path))
        FAIL() << "missing fixture " << path;
    std::map<std::string, long> packed = lsar_packed_sizes(path);
    // An lsar that cannot run gives an empty map; stopping here keeps packed[] from inserting
    // zeros as expected sizes.
    ASSERT_EQ(packed.size(), 5u);
    auto crc_of = [](const char* name) { return crc16_of(file_bytes(reference("members/") + name)); };
    std::vector<Shown> members = {
        {"Readme.doc", "-lh5-", 94, packed["README.DOC"], crc_of("README.DOC")},
        {"Nums.txt", "-lh5-", 8893, packed["NUMS.TXT"], crc_of("NUMS.TXT")},
        {"Lorem.txt", "-lh5-", 9300, packed["LOREM.TXT"], crc_of("LOREM.TXT")},
        {"Data.bin", "-lh0-", 1024, 1024, crc_of("DATA.BIN")},
        {"Empty.txt", "-lh0-", 0, 0, 0},
    };
    EXPECT_EQ(list(path, LZH_READER), expect::listing("LZH", members, Ending::total));
    // file_bytes gives an empty string for an unreadable file, so a fixed value ties the computed
    // checksums to real contents.
    EXPECT_EQ(crc_of("LOREM.TXT"), 0x6713);
}

TEST_F(LzhReader, LhaLevelOneAndTwoHeaders)
{
    for (const char* file : {"level1.lzh", "level2.lzh"}) {
        std::string path = tool_extra(file);
        if (!file_there(path))
            FAIL() << "missing fixture " << path;
        auto crc_of = [](const char* name) { return crc16_of(file_bytes(tool_extra("members/") + name)); };
        std::vector<Shown> members = {
            {"Hello.txt", "-lh0-", 16, 16, crc_of("HELLO.TXT")},
            {"Docs/guide.txt", "-lh0-", 17, 17, crc_of("docs/GUIDE.TXT")},
        };
        EXPECT_EQ(list(path, LZH_READER), expect::listing("LZH", members, Ending::total)) << file;
    }
}

}  // namespace
