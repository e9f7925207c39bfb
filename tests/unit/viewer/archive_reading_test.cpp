// Each kind's test on the file's bytes and its reader, and the self-extracting LHarc
// programs.
#include "reader_fixture.h"

#include "viewer/readers/archive_reading.h"

#include <cstring>

using namespace kestrova;
using namespace kestrova::testing;
using expect::Ending;

namespace {

class ReadArchive : public ReaderTest {
};

// List path as code's kind; codes that are no archive type list nothing.
int read_with_code(ReaderTest& t, const std::string& path, int8_t code, SelfExtractor* sfx = nullptr)
{
    if (archive_kind(code) == nullptr)
        return 0;
    t.port.sent = t.list(path, code);   // left for the test to compare
    if (sfx != nullptr)
        *sfx = t.listed.self_extractor;
    return t.count;
}


TEST_F(ReadArchive, ArcCodesListOnlyAfterTheMarker)
{
    for (int8_t code : {0, 1, 2, 3}) {
        EXPECT_EQ(read_with_code(*this, synthetic("names.arc"), code), 2) << int(code);
        EXPECT_EQ(port.take_sent().rfind(expect::heading("ARC"), 0), 0u);
        EXPECT_EQ(read_with_code(*this, synthetic("methods.zip"), code), 0) << int(code);
        EXPECT_EQ(port.take_sent(), "") << int(code);
        EXPECT_EQ(listed.count(), 0);
    }
}

TEST_F(ReadArchive, AnArcFileUnderTheZipCodeIsNoArchive)
{
    EXPECT_EQ(read_with_code(*this, synthetic("names.arc"), 4), 0);
    EXPECT_EQ(port.take_sent(), expect::listing("ZIP", {}, Ending::total));
}

TEST_F(ReadArchive, CodesWithoutReader)
{
    for (int8_t code : {7, 8, 11, -3}) {
        EXPECT_EQ(read_with_code(*this, synthetic("methods.zip"), code), 0);
        EXPECT_EQ(port.take_sent(), "");
    }
}

TEST_F(ReadArchive, EachReaderFromTheStartOfTheFile)
{
    EXPECT_EQ(read_with_code(*this, synthetic("methods.zip"), 4), 10);
    EXPECT_EQ(read_with_code(*this, synthetic("members.zoo"), 5), 6);
    EXPECT_EQ(read_with_code(*this, synthetic("lh1.lzh"), 6), 2);
    EXPECT_EQ(listed.count(), 2);
}

struct SfxCase {
    const char* file;
    int8_t code;
    const char* version;
    int64_t offset;
};

const SfxCase SFX_CASES[] = {
    {"sfx100.com", 10, " 1.00 ", 1290}, {"sfx112.com", 10, "1.12bS", 1260}, {"sfx113.com", 10, "1.13S ", 1263},
    {"sfx100.exe", 9, " 1.00 ", 1322},  {"sfx112.exe", 9, "1.12bS", 1292},  {"sfx113.exe", 9, "1.13S ", 1295},
};

TEST_F(ReadArchive, SelfExtractingProgramsOfEachVersion)
{
    const std::vector<Shown> inside = {{"Inside.txt", "-lh0-", 20, 20, crc16_of("inside the program\r\n")}};
    for (const SfxCase& c : SFX_CASES) {
        SelfExtractor sfx{};
        EXPECT_EQ(read_with_code(*this, synthetic(c.file), c.code, &sfx), 1) << c.file;
        EXPECT_STREQ(sfx.version, c.version) << c.file;
        EXPECT_EQ(sfx.lzh_offset, c.offset) << c.file;
        EXPECT_EQ(port.take_sent(), expect::listing("LZH", inside, Ending::total)) << c.file;
        EXPECT_STREQ(shown(0), "Inside.txt");
    }
}

TEST_F(ReadArchive, UnknownVersionOrWrongPlaceIsNoArchive)
{
    SelfExtractor sfx{};
    platform::InputFile unknown(synthetic("sfx_unknown.exe"));
    EXPECT_FALSE(find_lharc_self_extractor(unknown, 9, sfx));
    EXPECT_EQ(read_with_code(*this, synthetic("sfx_unknown.exe"), 9), 0);
    EXPECT_EQ(port.take_sent(), "");

    // A .com program's version text is not where a .exe program keeps it, and back.
    platform::InputFile com(synthetic("sfx112.com"));
    EXPECT_FALSE(find_lharc_self_extractor(com, 9, sfx));
    platform::InputFile exe(synthetic("sfx112.exe"));
    EXPECT_FALSE(find_lharc_self_extractor(exe, 10, sfx));
    EXPECT_FALSE(find_lharc_self_extractor(exe, 6, sfx));

    // The version is right but the data lies where a .com program of it would keep it:
    // 32 bytes further on there is no header.
    EXPECT_EQ(read_with_code(*this, synthetic("sfx_at_com_offset.exe"), 9), 0);
    EXPECT_EQ(port.take_sent(), expect::listing("LZH", {}, Ending::total));
}

}  // namespace
