// The ZOO reader on generated archives (no ZOO writer is installed; lsar reads them alike).
#include "reader_fixture.h"

#include "viewer/readers/readers.h"

using namespace kestrova;
using namespace kestrova::testing;
using expect::Ending;

namespace {

using ZooReader = ReaderTest;

TEST_F(ZooReader, MembersDeletedOnesAndLongNames)
{
    std::vector<Shown> members = {
        {"readme.doc", "Stored", 16, 16, crc16_of("Read me first.\r\n")},
        {"prog.c", "Packed", 900, 500, 0xC0DE},
        {"deleted.txt", "Stored", 32, 32, crc16_of("a deleted member is listed too\r\n")},
        {"lzh.bin", "LZH", 200, 150, 0x2222},
        {"odd.x", "Unknown", 10, 10, 0x0909},
        {"a-long-file-name.text", "Stored", 11, 11, crc16_of("long name\r\n")},
    };
    EXPECT_EQ(list(synthetic("members.zoo"), ZOO_READER), expect::listing("ZOO", members, Ending::total));
    EXPECT_EQ(count, 6);
    EXPECT_EQ(catalogue_names(), (std::vector<std::string>{"Readme.doc", "Prog.c", "Deleted.txt", "Lzh.bin", "Odd.x",
                                                           "A-long-file-name.text"}));
}

// The number says how many members must be listed before the chain ends.
struct Chain {
    const char* file;
    int members;
};

// Every chain ends with a total: at an entry of size 0 (an empty member too), at an entry
// the file cuts short, where the chain leaves the file or turns back on itself, and after
// an entry that ends on the file's last byte.
const Chain CHAINS[] = {
    {"second_empty.zoo", 1}, {"empty_chain.zoo", 0}, {"loop_back.zoo", 3}, {"loop_self.zoo", 1},
    {"chain_outside.zoo", 1}, {"first_outside.zoo", 0}, {"cut_in_entry.zoo", 1}, {"ends_on_last_byte.zoo", 2},
};

TEST_F(ZooReader, ChainEnds)
{
    const std::vector<Shown> all = {
        {"one.txt", "Stored", 5, 5, crc16_of("one\r\n")},
        {"two.txt", "Stored", 5, 5, crc16_of("two\r\n")},
        {"three.txt", "Stored", 7, 7, crc16_of("three\r\n")},
    };
    for (const Chain& c : CHAINS) {
        std::vector<Shown> members(all.begin(), all.begin() + c.members);
        if (std::string(c.file) == "second_empty.zoo")
            members = {{"first.txt", "Stored", 7, 7, crc16_of("first\r\n")}};
        EXPECT_EQ(list(synthetic(c.file), ZOO_READER), expect::listing("ZOO", members, Ending::total))
            << c.file;
        EXPECT_EQ(count, c.members) << c.file;
    }
}

TEST_F(ZooReader, NoTagNoListing)
{
    EXPECT_EQ(list(synthetic("not_a.zoo"), ZOO_READER), "");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list(synthetic("end_only.arc"), ZOO_READER), "");
    EXPECT_EQ(count, 0);
}

TEST_F(ZooReader, A256thMemberIsNotTakenAndTheListingSaysSo)
{
    std::vector<Shown> members;
    char name[16];
    for (int i = 1; i <= 255; ++i) {
        std::snprintf(name, sizeof name, "f%03d.txt", i);
        std::string text = numbered_text(i);
        members.push_back({name, "Stored", long(text.size()), long(text.size()), crc16_of(text)});
    }
    EXPECT_EQ(list(synthetic("members256.zoo"), ZOO_READER),
              expect::listing("ZOO", members, Ending::total, "Only the first 255 members are listed\n"));
    EXPECT_EQ(count, 255);
    EXPECT_STREQ(shown(0), "F001.txt");
}

}  // namespace
