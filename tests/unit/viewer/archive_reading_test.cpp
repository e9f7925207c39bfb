// Each kind's test on the file's bytes and its reader, and the self-extracting LHarc
// programs.
#include "reader_fixture.h"
#include "tar_block.h"

#include "viewer/readers/archive_reading.h"
#include "viewer/readers/readers.h"

#include "kit/activity_log.h"

#include <cstring>
#include <fstream>
#include <utility>

using namespace kestrova;
using namespace kestrova::testing;
using expect::Ending;

namespace {

class ReadArchive : public ReaderTest {
};

// List path as code's kind; codes that are no archive type list nothing.
int read_with_code(ReaderTest& t, const std::string& path, int8_t code, ArchiveStart* start = nullptr)
{
    if (archive_kind(code) == nullptr)
        return 0;
    t.port.sent = t.list(path, code);   // left for the test to compare
    if (start != nullptr)
        *start = t.listed.start;
    return t.count;
}

// The self-extracting programs' test on the head of the file at path, as code's kind.
bool lharc_sfx(const std::string& path, int8_t code)
{
    std::string head = file_bytes(path).substr(0, LHARC_SFX_READER.head_bytes);
    ArchiveStart start;
    return LHARC_SFX_READER.signature({reinterpret_cast<const uint8_t*>(head.data()), head.size()}, code, start);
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

// Every kind of the table is read by the row of its format, found in the list, and a kind
// that the viewer unpacks itself has a row that can.
TEST(ReaderRows, EveryKindIsReadByTheRowOfItsFormat)
{
    for (const ArchiveKind& kind : ARCHIVE_KINDS) {
        const ArchiveReader* reader = archive_reader(kind.format);
        ASSERT_NE(reader, nullptr) << int(kind.code);
        EXPECT_EQ(reader->format, kind.format) << int(kind.code);
        EXPECT_EQ(reader->extract != nullptr, kind.extract.target == Target::in_process) << int(kind.code);
        EXPECT_EQ(reader->signature != nullptr, reader->head_bytes > 0) << int(kind.code);
    }
    EXPECT_EQ(archive_reader(ArchiveFormat::none), nullptr);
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
        ArchiveStart start;
        EXPECT_EQ(read_with_code(*this, synthetic(c.file), c.code, &start), 1) << c.file;
        EXPECT_STREQ(start.sfx_version, c.version) << c.file;
        EXPECT_EQ(start.data_at, c.offset) << c.file;
        EXPECT_EQ(port.take_sent(), expect::listing("LZH", inside, Ending::total)) << c.file;
        EXPECT_STREQ(shown(0), "Inside.txt");
    }
}

TEST_F(ReadArchive, UnknownVersionOrWrongPlaceIsNoArchive)
{
    EXPECT_FALSE(lharc_sfx(synthetic("sfx_unknown.exe"), 9));
    EXPECT_EQ(read_with_code(*this, synthetic("sfx_unknown.exe"), 9), 0);
    EXPECT_EQ(port.take_sent(), "");

    // A .com program's version text is not where a .exe program keeps it, and back.
    EXPECT_TRUE(lharc_sfx(synthetic("sfx112.com"), 10));
    EXPECT_FALSE(lharc_sfx(synthetic("sfx112.com"), 9));
    EXPECT_TRUE(lharc_sfx(synthetic("sfx112.exe"), 9));
    EXPECT_FALSE(lharc_sfx(synthetic("sfx112.exe"), 10));
    EXPECT_FALSE(lharc_sfx(synthetic("sfx112.exe"), 6));

    // The version is right but the data lies where a .com program of it would keep it:
    // 32 bytes further on there is no header.
    EXPECT_EQ(read_with_code(*this, synthetic("sfx_at_com_offset.exe"), 9), 0);
    EXPECT_EQ(port.take_sent(), expect::listing("LZH", {}, Ending::total));
}

// ---------------------------------------------------------------- the later kinds

constexpr int8_t ARJ = 11, RAR = 12, SEVEN_ZIP = 13, TAR = 14;

std::string rar_path(const std::string& name) { return std::string(KESTROVA_RAR_DIR) + "/" + name; }

struct LaterKindCase {
    std::string path;
    int8_t code;
    const char* label;
    bool note;   // the heading says that the size is shown twice
};

const std::vector<LaterKindCase>& later_kind_cases()
{
    static const std::vector<LaterKindCase> cases = {
        {reference("sample.arj"), ARJ, "ARJ", false},         {rar_path("stored4.rar"), RAR, "RAR", false},
        {rar_path("stored5.rar"), RAR, "RAR", false},         {reference("sample.7z"), SEVEN_ZIP, "7-Zip", true},
        {reference("sample.tar"), TAR, "TAR", true},          {reference("sample.tar.gz"), TAR, "TAR", true},
        {reference("sample.tar.bz2"), TAR, "TAR", true},      {reference("sample.tar.xz"), TAR, "TAR", true},
    };
    return cases;
}

// The heading of a kind, with the line under it that a kind without packed sizes adds.
std::string heading_of(const char* label, bool note)
{
    std::string h = expect::heading(label);
    if (note)
        h.insert(h.find("\r\n") + 2, "  Packed sizes are not kept per member: the size is shown twice\r\n");
    return h;
}

// Each later kind lists the five reference members under its own label, after the test on
// its bytes; the kinds without packed sizes show the size twice and say so once.
TEST_F(ReadArchive, EachLaterKindListsItsArchivesUnderItsLabel)
{
    int64_t total = 0;
    for (const char* name : {"README.DOC", "NUMS.TXT", "LOREM.TXT", "DATA.BIN", "EMPTY.TXT"})
        total += int64_t(file_bytes(reference(std::string("members/") + name)).size());
    for (const LaterKindCase& c : later_kind_cases()) {
        EXPECT_EQ(read_with_code(*this, c.path, c.code), 5) << c.path;
        std::string sent = port.take_sent();
        EXPECT_EQ(sent.rfind(heading_of(c.label, c.note), 0), 0u) << c.path << "\n" << sent;
        std::string total_line = "  5  File(s)       " + std::string(c.label) + " Total " +
                                 format_text("%8lld", (long long)total);
        EXPECT_NE(sent.find(total_line), std::string::npos) << c.path << "\n" << sent;
        if (c.note) {
            EXPECT_NE(sent.find(total_line + format_text("  %8lld   0%%\r\n", (long long)total)), std::string::npos)
                << c.path;
        }
        EXPECT_EQ(listed.kind, archive_kind(c.code));
    }
}

// A file whose bytes are not of the kind its name says gets no listing at all, whatever
// other kind it is; the door's own archives are none of the later kinds either.
TEST_F(ReadArchive, ALaterKindListsNothingOfAnotherKindsBytes)
{
    std::vector<std::pair<std::string, int8_t>> files;
    for (const LaterKindCase& c : later_kind_cases())
        files.emplace_back(c.path, c.code);
    for (const char* own : {"sample.zip", "sample.arc", "sample.lzh"})
        files.emplace_back(reference(own), int8_t(-1));
    files.emplace_back(synthetic("members.zoo"), int8_t(-1));
    for (const auto& [path, own_code] : files)
        for (int8_t code : {ARJ, RAR, SEVEN_ZIP, TAR}) {
            if (code == own_code)
                continue;
            EXPECT_EQ(read_with_code(*this, path, code), 0) << path << " as " << int(code);
            EXPECT_EQ(port.take_sent(), "") << path << " as " << int(code);
        }
}

// The 256th member of a kind read through libarchive ends the listing as it does for the
// door's own kinds: the message, then the total of the 255 listed.
TEST_F(ReadArchive, TheListingOfALaterKindSaysWhenOnlyThe255FirstAreListed)
{
    std::string tar;
    for (int i = 1; i <= 256; ++i)
        tar += tar_block("m" + std::to_string(i) + ".txt", "00000000001") + "x" + std::string(511, '\0');
    tar += std::string(1024, '\0');
    std::string path = ::testing::TempDir() + "kestrova-m256.tar";
    std::ofstream(path, std::ios::binary) << tar;
    std::string sent = list(path, TAR);
    std::remove(path.c_str());
    EXPECT_EQ(count, 255);
    EXPECT_NE(sent.find("\r\nOnly the first 255 members are listed\r\n"), std::string::npos) << sent.substr(sent.size() - 300);
    const std::string total = "255  File(s)       TAR Total      255       255   0%\r\n";
    ASSERT_GE(sent.size(), total.size());
    EXPECT_EQ(sent.substr(sent.size() - total.size()), total);
}

TEST_F(ReadArchive, AnArchiveWithEncryptedHeadersListsNothingAndSaysSo)
{
    for (const char* name : {"headers4.rar", "headers5.rar"}) {
        EXPECT_EQ(read_with_code(*this, rar_path(name), RAR), 0) << name;
        EXPECT_EQ(port.take_sent(), expect::heading("RAR") + "This archive is encrypted\r\n") << name;
        EXPECT_EQ(listed.end, ReadEnd::encrypted) << name;
    }
}

}  // namespace
