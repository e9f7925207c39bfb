// The archive type from the name and the code, the ARC marker test and the self-extracting
// LHarc programs.
#include "reader_fixture.h"

#include "viewer/readers/archive_type.h"

#include <cstring>

using namespace kestrova;
using namespace kestrova::testing;
using expect::Ending;

namespace {

// One path, the code in force before the search, and the code expected after it. When no text of
// the table occurs in the path, the result is the current code unchanged.
struct NameCase {
    const char* path;
    int8_t current;
    int8_t code;
};

// The name old.arc matches nothing, so it keeps the code it came with, 4 in one row and 1 in the
// next. In a.lzh.pak both texts occur and the result is 2, because .pak comes before .lzh in the
// table.
const NameCase NAME_CASES[] = {
    {"files.pak", 0, 2},  {"demo.zip", 0, 4},   {"demo.zoo", 3, 5},      {"demo.lzh", 0, 6},
    {"lhsfx.exe", 0, 9},  {"lhsfx.com", 0, 10}, {"old.arc", 4, 4},       {"old.arc", 1, 1},
    {"plain", 6, 6},      {"DEMO.ZIP", 5, 5},   // the search is case-sensitive
    {"c:\\pub.zip\\a.lzh", 0, 4},               // the first text of the table wins, not the last in the path
    {"a.lzh.pak", 0, 2},  {"x.zipper", 0, 4},   // anywhere in the path
};

TEST(ArchiveTypeByName, FirstTextOfTheTableThatOccurs)
{
    for (const NameCase& c : NAME_CASES)
        EXPECT_EQ(archive_type_by_name(c.path, c.current), c.code) << c.path;
}

TEST(ArchiveTypeByCode, LabelsAndReaders)
{
    struct Row {
        int8_t code;
        const char* label;
        CatalogueReader reader;
    };
    // Codes 7 and 8 are gaps between valid ones. 11 lies just past the last, and -1 and 127 are a
    // negative code and the largest an int8_t holds; these give no label and no reader.
    const Row rows[] = {
        {0, "Pkxarc", CatalogueReader::arc},   {1, "Pkunpak", CatalogueReader::arc},
        {2, "Pak", CatalogueReader::arc},      {3, "Arc", CatalogueReader::arc},
        {4, "Pkunzip", CatalogueReader::zip},  {5, "Zoo", CatalogueReader::zoo},
        {6, "Lharc", CatalogueReader::lzh},    {7, nullptr, CatalogueReader::none},
        {8, nullptr, CatalogueReader::none},   {9, "LHSFX", CatalogueReader::lzh_self_extracting},
        {10, "LHSFX", CatalogueReader::lzh_self_extracting}, {11, nullptr, CatalogueReader::none},
        {-1, nullptr, CatalogueReader::none},  {127, nullptr, CatalogueReader::none},
    };
    for (const Row& r : rows) {
        ArchiveType t = archive_type_by_code(r.code);
        if (r.label == nullptr)
            EXPECT_EQ(t.status_label, nullptr) << int(r.code);
        else
            EXPECT_STREQ(t.status_label, r.label) << int(r.code);
        // The cast makes a failure show the code as a number; an int8_t would be streamed as a
        // character.
        EXPECT_EQ(t.reader, r.reader) << int(r.code);
    }
}

using ReadArchive = ReaderTest;

// Opens the file anew for each call, so one reading does not depend on where an earlier one
// stopped. Only the member count is returned; the text sent stays in the fixture's port until the
// test takes it.
int read_with_code(const std::string& path, int8_t code, SelfExtractor* sfx = nullptr)
{
    platform::InputFile file(path);
    return read_archive_catalogue(file, code, sfx);
}

TEST_F(ReadArchive, ArcCodesListOnlyAfterTheMarker)
{
    // The four codes share one reader. Each round reads a real ARC file first and a ZIP file
    // second, so the second half also shows that the earlier count of 2 does not linger.
    for (int8_t code : {0, 1, 2, 3}) {
        EXPECT_EQ(read_with_code(synthetic("names.arc"), code), 2) << int(code);
        // A search from the end that may only match at position 0 is a test for a prefix: the
        // listing must begin with the ARC heading.
        EXPECT_EQ(port.take_sent().rfind(expect::heading("ARC"), 0), 0u);
        EXPECT_EQ(read_with_code(synthetic("methods.zip"), code), 0) << int(code);
        EXPECT_EQ(port.take_sent(), "") << int(code);
        EXPECT_EQ(member_count, 0);
    }
}

TEST_F(ReadArchive, AnArcFileUnderTheZipCodeIsNoArchive)
{
    // Unlike the ARC codes, the ZIP code still sends its heading and a total here, only without
    // members.
    EXPECT_EQ(read_with_code(synthetic("names.arc"), 4), 0);
    EXPECT_EQ(port.take_sent(), expect::listing("ZIP", {}, Ending::total));
}

TEST_F(ReadArchive, CodesWithoutReader)
{
    for (int8_t code : {7, 8, 11, -3}) {
        EXPECT_EQ(read_with_code(synthetic("methods.zip"), code), 0);
        EXPECT_EQ(port.take_sent(), "");
    }
}

TEST_F(ReadArchive, EachReaderFromTheStartOfTheFile)
{
    EXPECT_EQ(read_with_code(synthetic("methods.zip"), 4), 10);
    EXPECT_EQ(read_with_code(synthetic("members.zoo"), 5), 6);
    EXPECT_EQ(read_with_code(synthetic("lh1.lzh"), 6), 2);
    // The count is that of the last reading, 2, and not the sum of the three.
    EXPECT_EQ(member_count, 2);
}

struct SfxCase {
    const char* file;
    int8_t code;
    // Six characters, padded with blanks where the version is shorter, and compared with the
    // blanks.
    const char* version;
    int64_t offset;
};

// For the same version the .exe offset is 32 more than the .com offset: 1290 and 1322, 1260 and
// 1292, 1263 and 1295.
const SfxCase SFX_CASES[] = {
    {"sfx100.com", 10, " 1.00 ", 1290}, {"sfx112.com", 10, "1.12bS", 1260}, {"sfx113.com", 10, "1.13S ", 1263},
    {"sfx100.exe", 9, " 1.00 ", 1322},  {"sfx112.exe", 9, "1.12bS", 1292},  {"sfx113.exe", 9, "1.13S ", 1295},
};

TEST_F(ReadArchive, SelfExtractingProgramsOfEachVersion)
{
    const std::vector<Shown> inside = {{"Inside.txt", "-lh0-", 20, 20, crc16_of("inside the program\r\n")}};
    for (const SfxCase& c : SFX_CASES) {
        // A fresh, zeroed result for each program, so values found in the one before cannot
        // satisfy the checks.
        SelfExtractor sfx{};
        EXPECT_EQ(read_with_code(synthetic(c.file), c.code, &sfx), 1) << c.file;
        EXPECT_STREQ(sfx.version, c.version) << c.file;
        EXPECT_EQ(sfx.lzh_offset, c.offset) << c.file;
        EXPECT_EQ(port.take_sent(), expect::listing("LZH", inside, Ending::total)) << c.file;
        EXPECT_STREQ(catalogue[0].name, "Inside.txt");
    }
}

TEST_F(ReadArchive, UnknownVersionOrWrongPlaceIsNoArchive)
{
    SelfExtractor sfx{};
    // The search itself fails here, so the reading stops before a heading is sent and the port
    // stays empty.
    platform::InputFile unknown(synthetic("sfx_unknown.exe"));
    EXPECT_FALSE(find_lharc_self_extractor(unknown, 9, sfx));
    EXPECT_EQ(read_with_code(synthetic("sfx_unknown.exe"), 9), 0);
    EXPECT_EQ(port.take_sent(), "");

    // A .com program's version text is not where a .exe program keeps it, and back.
    platform::InputFile com(synthetic("sfx112.com"));
    EXPECT_FALSE(find_lharc_self_extractor(com, 9, sfx));
    platform::InputFile exe(synthetic("sfx112.exe"));
    EXPECT_FALSE(find_lharc_self_extractor(exe, 10, sfx));
    // Code 6 is plain LZH, so even a genuine self-extracting program is refused under it.
    EXPECT_FALSE(find_lharc_self_extractor(exe, 6, sfx));

    // The version is right but the data lies where a .com program of it would keep it:
    // 32 bytes further on there is no header.
    EXPECT_EQ(read_with_code(synthetic("sfx_at_com_offset.exe"), 9), 0);
    // Here the version was found, so the LZH reader did start: heading and total are sent, with no
    // members between them.
    EXPECT_EQ(port.take_sent(), expect::listing("LZH", {}, Ending::total));
}

}  // namespace
