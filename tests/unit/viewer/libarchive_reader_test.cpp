// The RAR, 7-Zip and tar reader and the extraction of one member, on the archives of the
// installed tools (checked against bsdtar and 7z), the RAR archives written from the format,
// and damaged copies of them.
#include "recording_sink.h"
#include "tar_block.h"

#include "platform/files.h"
#include "viewer/readers/readers.h"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <tuple>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// The reader of a format read through libarchive.
using Format = const ArchiveReader*;
// The readers are shared objects told apart by address, so a test can compare formats with == or
// != as ListsWhatBsdtarAnd7zList does for SEVEN_ZIP.
const Format RAR = &RAR_READER;
const Format SEVEN_ZIP = &SEVEN_ZIP_READER;
const Format TAR = &TAR_READER;

// The format's test on the head of a file.
bool signed_as(Format format, std::span<const uint8_t> head)
{
    // The head is cut to what the format asks for, and a shorter one is passed as it is. So the
    // signature test itself must cope with 300 bytes, 6 bytes or none, which the Signatures test
    // counts on.
    ArchiveStart start;
    return format->signature(head.first(std::min(head.size(), format->head_bytes)), 0, start);
}

// A limit of 2^40 bytes, far over the size of the members used here, so that it decides no result.
// The cast comes before the shift because 40 places are too many for an int.
constexpr uint64_t PLENTY = uint64_t(1) << 40;
// The stop question answered with no, for extractions that are to run to their end.
const StopAsked NEVER = [] { return false; };

// The order in which the tar and RAR samples hold the members. TheFiveMembersOfEveryKind compares
// whole lists with it, so the order matters there; the extraction test only walks the names.
const std::vector<std::string> FIVE = {"README.DOC", "NUMS.TXT", "LOREM.TXT", "DATA.BIN", "EMPTY.TXT"};
// CRC-32 of each member's contents, compared only for formats that give one. EMPTY.TXT has 0
// because the CRC-32 of no bytes is 0: the start value of all ones is inverted at the end.
const std::map<std::string, uint32_t> FIVE_CRCS = {
    {"README.DOC", 0x1941AFC7}, {"NUMS.TXT", 0x5AF99DA9}, {"LOREM.TXT", 0xFF6FC18C},
    {"DATA.BIN", 0xB70B4C26},   {"EMPTY.TXT", 0},
};

// The expected contents come from the plain copy of the member kept beside the archives, not from
// another extraction.
std::string member_text(const std::string& name) { return file_bytes(reference("members/" + name)); }

ReadEnd read_path(const std::string& path, Format format, RecordingSink& sink)
{
    // A file that does not open fails the test by name but does not end it: the reader is still
    // called, and the caller's own checks fail after it.
    platform::InputFile file(path);
    EXPECT_TRUE(file.is_open()) << "missing fixture " << path;
    return format->read(file, sink);
}

// RAR 4 header CRCs are the low half of a CRC-32 of the header after the CRC field.
std::string fix_rar4_crc(std::string bytes, size_t at)
{
    // The header size is a little-endian 16-bit number at offset 5 of the block. The bytes go
    // through uint8_t first, because a char of 0x80 or more could be negative and would set the
    // high bits.
    size_t size = uint8_t(bytes[at + 5]) | uint8_t(bytes[at + 6]) << 8;
    // The sum covers size - 2 bytes from offset 2, so it must be the last change made to a header.
    // The header needs its true size at this point, as the size says how far the sum reaches.
    put_u16(bytes, at, uint16_t(crc32_of(bytes.substr(at + 2, size - 2))));
    return bytes;
}

// The start of each RAR 4 block of an archive written by make_rar.py.
std::vector<size_t> rar4_blocks(const std::string& bytes)
{
    // For whole archives only: a block of size 0 without data would keep the loop at the same
    // place for ever. The signature needs no special case, since its seven bytes 52 61 72 21 1A 07
    // 00 read as a block too: flags 0x1A21 without 0x8000, and size 0x0007, so the next block
    // starts at 7.
    std::vector<size_t> starts;
    for (size_t at = 0; at + 7 <= bytes.size();) {
        starts.push_back(at);
        uint16_t flags = uint8_t(bytes[at + 3]) | uint8_t(bytes[at + 4]) << 8;
        size_t size = uint8_t(bytes[at + 5]) | uint8_t(bytes[at + 6]) << 8;
        // With flag 0x8000 set, the four bytes after the common seven give the length of the data
        // behind the header, and the next block starts after both. Without it the header is the
        // whole block. The top byte is made unsigned before the shift by 24, which could overflow
        // an int.
        size_t data = (flags & 0x8000) ? uint32_t(uint8_t(bytes[at + 7]) | uint8_t(bytes[at + 8]) << 8 |
                                                  uint8_t(bytes[at + 9]) << 16 | uint32_t(uint8_t(bytes[at + 10])) << 24)
                                       : 0;
        at += size + data;
    }
    // The tests pick blocks by index: 0 is the signature, 1 the main header, 2 the directory DOCS,
    // 3 README.DOC and 4 NUMS.TXT.
    return starts;
}

class LibarchiveReader : public ::testing::Test {
protected:
    // Expected stamps are written in UTC, so the zone is set before each test. One test changes
    // it, and TearDown sets UTC again so that tests of other suites in the same process do not
    // inherit that zone.
    void SetUp() override { use_time_zone("UTC"); }
    void TearDown() override { use_time_zone("UTC"); }

public:
    // The reader takes a file, not memory, so the bytes go to disk first. The name is the same for
    // each call, so one archive at a time is kept. It is public because check_cuts, a free
    // function, calls it.
    ReadEnd read_bytes(const std::string& bytes, Format format, RecordingSink& sink)
    {
        return read_path(scratch.write("archive", bytes), format, sink);
    }
    // Holds the archives made by a test. The extraction tests keep their output in another
    // directory, so these files do not show up when that one is listed.
    ScratchDir scratch;
};

// ---------------------------------------------------------------- listings

struct Listed {
    // A name starting with "rar:" is looked up among the RAR fixtures, other names among the
    // reference samples.
    const char* file;
    Format format;
    std::vector<std::string> order;
    const char* method;
    bool packed_given;   // RAR: the header's packed size (stored: the size); else the size again
    // Where it is false the member's CRC is expected to be 0.
    bool crc_given;
};

TEST_F(LibarchiveReader, TheFiveMembersOfEveryKind)
{
    // The 7-Zip sample keeps its members in another order than the rest, with the empty file
    // first. The reader must give the archive's order and not sort.
    const std::vector<std::string> seven_zip_order = {"EMPTY.TXT", "DATA.BIN", "LOREM.TXT", "NUMS.TXT", "README.DOC"};
    const Listed cases[] = {
        {"sample.7z", SEVEN_ZIP, seven_zip_order, "7-Zip", false, false},
        {"sample.tar", TAR, FIVE, "Stored", false, false},
        {"sample.tar.gz", TAR, FIVE, "GZip", false, false},
        {"sample.tar.bz2", TAR, FIVE, "BZip2", false, false},
        {"sample.tar.xz", TAR, FIVE, "XZ", false, false},
        {"rar:stored4.rar", RAR, FIVE, "Stored", true, true},
        {"rar:stored5.rar", RAR, FIVE, "Stored", true, true},
    };
    for (const Listed& c : cases) {
        std::string file = c.file;
        // rfind with position 0 can only match at the start, so it is a test for the prefix.
        // substr(4) then drops "rar:", and "rar:stored4.rar" becomes the fixture stored4.rar.
        std::string path = file.rfind("rar:", 0) == 0 ? rar_fixture(file.substr(4)) : reference(file);
        RecordingSink sink;
        EXPECT_EQ(read_path(path, c.format, sink), ReadEnd::complete) << file;
        EXPECT_EQ(sink.stored_names(), c.order) << file;
        for (const Member& m : sink.members) {
            std::string text = member_text(m.stored_name);
            EXPECT_EQ(m.size, int64_t(text.size())) << file << " " << m.stored_name;
            // Holds for the RAR samples because their members are stored, and for 7-Zip and tar
            // because the reader repeats the size there.
            EXPECT_EQ(m.packed_size, m.size) << file << " " << m.stored_name;
            EXPECT_EQ(m.crc, c.crc_given ? FIVE_CRCS.at(m.stored_name) : 0u) << file << " " << m.stored_name;
            EXPECT_STREQ(m.method.c_str(), c.method) << file << " " << m.stored_name;
            EXPECT_EQ(dos_stamp(m.date, m.time), "1989-09-25 13:19:38") << file << " " << m.stored_name;
            EXPECT_EQ(m.shown_name, m.listed_name);
            EXPECT_FALSE(m.encrypted || m.continued) << file << " " << m.stored_name;
        }
        // The expectations above do not end the test, so a reading that gave nothing still arrives
        // here, and back() of an empty list is undefined.
        if (!sink.members.empty()) {
            // The shown name is the stored one in small letters. The last member is EMPTY.TXT in
            // the tar and RAR samples and README.DOC in the 7-Zip sample, hence the two answers.
            EXPECT_EQ(sink.members.back().shown_name, c.order.back() == "EMPTY.TXT" ? "empty.txt" : "readme.doc");
        }
    }
}

// What bsdtar -tvf lists as regular files: name, size and the date (bsdtar gives the year,
// not the time, for old dates). A hard link of RAR 5 is listed as a file "NAME link to
// TARGET", and is none.
struct Line {
    std::string name;
    int64_t size;
    // From bsdtar this is the day alone, as in "1989-09-25"; from 7z it is the day and the time.
    // The comparisons cut the member's stamp to match.
    std::string date;
};

std::vector<Line> bsdtar_list(const std::string& path)
{
    // The leading '-' of the mode admits regular files only, which leaves out directories and
    // symbolic links. The groups are size, month, day, year and name. An entry whose date shows a
    // time in place of the year does not match, so the archives compared this way need old dates.
    static const std::regex entry(R"(^-\S+\s+\d+\s+\S+\s+\S+\s+(\d+)\s+(\w{3})\s+(\d+)\s+(\d{4})\s(.*)$)");
    static const std::map<std::string, int> months = {{"Jan", 1}, {"Feb", 2}, {"Mar", 3}, {"Apr", 4},
                                                      {"May", 5}, {"Jun", 6}, {"Jul", 7}, {"Aug", 8},
                                                      {"Sep", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12}};
    std::vector<Line> listed;
    // The tool's error output is dropped, since for some archives it prints warnings that are no
    // entries. The quotes keep a path with spaces in one piece.
    for (const std::string& line : lines_of(command_output("bsdtar -tvf '" + path + "' 2>/dev/null"))) {
        std::smatch m;
        // Matched against the whole text of the entry, so a regular file with " link to " in its
        // name would be left out too.
        if (std::regex_match(line, m, entry) && line.find(" link to ") == std::string::npos) {
            char date[16];
            // Puts "Sep 25 1989" into the form of dos_stamp, "1989-09-25". That is 10 characters
            // and the closing zero, within the 16 of the buffer.
            std::snprintf(date, sizeof date, "%s-%02d-%02d", m[4].str().c_str(), months.at(m[2]), std::stoi(m[3]));
            listed.push_back({m[5], std::stoll(m[1]), date});
        }
    }
    return listed;
}

// What 7z l lists: date, time, size and name of each file.
std::vector<Line> seven_zip_list(const std::string& path)
{
    // The column of the packed size may be empty, hence \d* for it. The groups are the full stamp,
    // the size and the name, so that group 2 is the size and not the packed size.
    static const std::regex entry(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) [.A-Z]{5}\s+(\d+)\s+\d*\s+(.*)$)");
    std::vector<Line> listed;
    for (const std::string& line : lines_of(command_output("7z l -ba '" + path + "' 2>/dev/null"))) {
        std::smatch m;
        // Directories have a D at the start of their five attribute letters and are dropped, as
        // the reader gives no member for them.
        if (std::regex_match(line, m, entry) && line.find("D....") == std::string::npos)
            listed.push_back({m[3], std::stoll(m[2]), m[1]});
    }
    return listed;
}

// The installed tools are the reference here, so no names or sizes are written into the test. The
// end of the reading is not checked; other tests do that for many of the same archives.
TEST_F(LibarchiveReader, ListsWhatBsdtarAnd7zList)
{
    struct Source {
        std::string path;
        Format format;
    };
    const Source sources[] = {
        {reference("sample.7z"), SEVEN_ZIP},     {reference("sample.tar"), TAR},
        {reference("sample.tar.gz"), TAR},       {reference("sample.tar.bz2"), TAR},
        {reference("sample.tar.xz"), TAR},       {new_kind_extra("kinds.tar"), TAR},
        {new_kind_extra("names.tar"), TAR},      {new_kind_extra("locked.7z"), SEVEN_ZIP},
        {new_kind_extra("names.7z"), SEVEN_ZIP}, {rar_fixture("stored4.rar"), RAR},
        {rar_fixture("stored5.rar"), RAR},       {rar_fixture("methods4.rar"), RAR},
        {rar_fixture("methods5.rar"), RAR},      {rar_fixture("locked4.rar"), RAR},
        {rar_fixture("locked5.rar"), RAR},       {rar_fixture("volume4.part1.rar"), RAR},
        {rar_fixture("volume5.part1.rar"), RAR}, {rar_fixture("kinds5.rar"), RAR},
        {new_kind_extra("long.tar"), TAR},
        {new_kind_extra("prefix.tar"), TAR},     {new_kind_extra("v7.tar"), TAR},
        {new_kind_extra("sparse.tar"), TAR},     {new_kind_extra("sparse10.tar"), TAR},
    };
    for (const Source& s : sources) {
        std::vector<Line> listed = bsdtar_list(s.path);
        // If the tool is missing or its output no longer matches the expression, the list is
        // empty. This stops the test then, as an empty list would agree with a reader that found
        // nothing.
        ASSERT_FALSE(listed.empty()) << s.path;
        RecordingSink sink;
        read_path(s.path, s.format, sink);
        // Must hold before the loop, which uses one index for both lists.
        ASSERT_EQ(sink.members.size(), listed.size()) << s.path;
        for (size_t i = 0; i < listed.size(); ++i) {
            const Member& m = sink.members[i];
            // bsdtar writes control bytes as octal escapes.
            std::string name = std::regex_replace(m.stored_name, std::regex("\x1b"), "\\033");
            // Both sides are cut to MEMBER_NAME_MAX, because the reader keeps no more of a name
            // while bsdtar prints the whole of it.
            EXPECT_EQ(name.substr(0, MEMBER_NAME_MAX), listed[i].name.substr(0, MEMBER_NAME_MAX)) << s.path;
            EXPECT_EQ(m.size, listed[i].size) << s.path << " " << name;
            // The first 10 characters of "1989-09-25 13:19:38" are the day, which is as much as
            // bsdtar tells.
            EXPECT_EQ(dos_stamp(m.date, m.time).substr(0, 10), listed[i].date) << s.path << " " << name;
        }
        if (s.format != SEVEN_ZIP)
            continue;
        // 7z prints the time as well, so here the whole stamp is compared. Names were already
        // checked against bsdtar and are left out.
        std::vector<Line> by_7z = seven_zip_list(s.path);
        ASSERT_EQ(sink.members.size(), by_7z.size()) << s.path;
        for (size_t i = 0; i < by_7z.size(); ++i) {
            EXPECT_EQ(sink.members[i].size, by_7z[i].size) << s.path;
            EXPECT_EQ(dos_stamp(sink.members[i].date, sink.members[i].time), by_7z[i].date) << s.path;
        }
    }
}

TEST_F(LibarchiveReader, RarMethodsPackedSizesAndCrcsFromTheHeaders)
{
    // Size, packed size and CRC grow in equal steps from member to member, so a value taken from
    // the wrong header shows. GOOD.TXT of methods4.rar is at index 3: size 1000 + 3 * 100 = 1300,
    // packed 300 + 3 * 10 = 330, CRC 0x10203043.
    struct Case {
        const char* file;
        std::vector<std::string> names;
        int64_t size0, size_step, packed0, packed_step;
        uint32_t crc0;
    };
    const Case cases[] = {
        {"methods4.rar", {"FASTEST.TXT", "FAST.TXT", "NORMAL.TXT", "GOOD.TXT", "BEST.TXT"}, 1000, 100, 300, 10,
         0x10203040},
        {"methods5.rar", {"M1.TXT", "M2.TXT", "M3.TXT", "M4.TXT", "M5.TXT"}, 1100, 100, 310, 10, 0x50607081},
    };
    // In the order of the members in both archives, so one index serves names and methods, and RAR
    // 4 and RAR 5 must give the same words.
    const char* methods[] = {"Fastest", "Fast", "Normal", "Good", "Best"};
    for (const Case& c : cases) {
        RecordingSink sink;
        // The listing is complete although GOOD.TXT and M3.TXT of these archives come out as
        // damaged when extracted: it must rest on the headers and not on unpacking the data.
        EXPECT_EQ(read_path(rar_fixture(c.file), RAR, sink), ReadEnd::complete) << c.file;
        ASSERT_EQ(sink.stored_names(), c.names) << c.file;
        for (size_t i = 0; i < 5; ++i) {
            const Member& m = sink.members[i];
            EXPECT_STREQ(m.method.c_str(), methods[i]) << c.file;
            EXPECT_EQ(m.size, c.size0 + int64_t(i) * c.size_step) << c.file;
            EXPECT_EQ(m.packed_size, c.packed0 + int64_t(i) * c.packed_step) << c.file;
            EXPECT_EQ(m.crc, c.crc0 + i) << c.file;
        }
    }
}

TEST_F(LibarchiveReader, PasswordsAndVolumes)
{
    // The three lists run in parallel, one entry for each member expected.
    struct Case {
        std::string path;
        Format format;
        ReadEnd end;
        std::vector<std::string> names;
        std::vector<bool> encrypted;
        std::vector<bool> continued;
    };
    // Two kinds of protection are told apart. If only the data is encrypted, the names are still
    // listed, the locked members are marked and the reading is complete. If the headers are
    // encrypted there is nothing to list, and the end itself says encrypted. In the volumes only
    // the member that runs on into the next part is marked as continued.
    const Case cases[] = {
        {rar_fixture("locked4.rar"), RAR, ReadEnd::complete, {"OPEN.TXT", "SECRET.TXT"}, {false, true}, {false, false}},
        {rar_fixture("locked5.rar"), RAR, ReadEnd::complete, {"OPEN.TXT", "SECRET.TXT"}, {false, true}, {false, false}},
        {new_kind_extra("locked.7z"), SEVEN_ZIP, ReadEnd::complete, {"HELLO.TXT", "SECRET.TXT"}, {true, true},
         {false, false}},
        {rar_fixture("headers4.rar"), RAR, ReadEnd::encrypted, {}, {}, {}},
        {rar_fixture("headers5.rar"), RAR, ReadEnd::encrypted, {}, {}, {}},
        {new_kind_extra("headers.7z"), SEVEN_ZIP, ReadEnd::encrypted, {}, {}, {}},
        {rar_fixture("volume4.part1.rar"), RAR, ReadEnd::complete, {"README.DOC", "NUMS.TXT"}, {false, false},
         {false, true}},
        {rar_fixture("volume5.part1.rar"), RAR, ReadEnd::complete, {"README.DOC", "NUMS.TXT"}, {false, false},
         {false, true}},
        {rar_fixture("again4.rar"), RAR, ReadEnd::complete, {"README.DOC", "NUMS.TXT"}, {false, false},
         {false, false}},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        EXPECT_EQ(read_path(c.path, c.format, sink), c.end) << c.path;
        // Ends the test on a wrong count, since the loop below indexes the members by the expected
        // names.
        ASSERT_EQ(sink.stored_names(), c.names) << c.path;
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(sink.members[i].encrypted, c.encrypted[i]) << c.path << " " << c.names[i];
            EXPECT_EQ(sink.members[i].continued, c.continued[i]) << c.path << " " << c.names[i];
        }
    }
}

TEST_F(LibarchiveReader, DirectoriesAndLinksAreNoMembers)
{
    // 5 + 50 + 1 + 50 + 1 + 44 = 151 characters, over the 100 that the name field of a tar header
    // holds, so the archive has to use one of the ways of storing a long name. The same name is
    // expected from both of them.
    const std::string long_name = "long/" + std::string(50, 'a') + "/" + std::string(50, 'b') + "/" +
                                  std::string(40, 'c') + ".TXT";
    struct Case {
        std::string path;
        Format format;
        std::vector<std::string> members;
    };
    const Case cases[] = {
        {new_kind_extra("kinds.tar"), TAR, {"docs/GUIDE.TXT", "HELLO.TXT"}},
        // A V7 directory is known by its slash alone; the file named twice is a hard link.
        {new_kind_extra("v7.tar"), TAR, {"docs/GUIDE.TXT"}},
        // GNU long name and long link headers, and a ustar name split into prefix and name.
        {new_kind_extra("long.tar"), TAR, {long_name, "HELLO.TXT"}},
        {new_kind_extra("prefix.tar"), TAR, {long_name}},
        // A comment service block, a symbolic link and a hard link are none either.
        {rar_fixture("kinds5.rar"), RAR, {"STAMPED.TXT", "VERSIONED.TXT;3"}},
        {rar_fixture("stored4.rar"), RAR, FIVE},
        // An old tar's directory, a file whose name ends in a slash.
        {scratch.write("old.tar", tar_block("OLD/", "00000000000") + tar_block("A.TXT", "00000000000") +
                                      std::string(1024, '\0')),
         TAR, {"A.TXT"}},
    };
    // Entries that are passed over must not spoil the end either: each of these readings is
    // complete.
    for (const Case& c : cases) {
        RecordingSink sink;
        EXPECT_EQ(read_path(c.path, c.format, sink), ReadEnd::complete) << c.path;
        EXPECT_EQ(sink.stored_names(), c.members) << c.path;
    }
}

// A sparse file is listed at its own size, not the size of the data the archive keeps of it,
// and the reading goes on past its map and data to the next member.
TEST_F(LibarchiveReader, SparseFilesShowTheirWholeSize)
{
    for (const char* name : {"sparse.tar", "sparse10.tar"}) {
        RecordingSink sink;
        EXPECT_EQ(read_path(new_kind_extra(name), TAR, sink), ReadEnd::complete) << name;
        ASSERT_EQ(sink.stored_names(), (std::vector<std::string>{"SPARSE.BIN", "HELLO.TXT"})) << name;
        // 3145728 bytes, the size of the file once its holes are filled.
        EXPECT_EQ(sink.members[0].size, 3 * 1024 * 1024) << name;
        EXPECT_EQ(dos_stamp(sink.members[0].date, sink.members[0].time), "1989-09-25 13:19:38") << name;
        // The 16 bytes of the member behind the sparse one. Had its map or data been measured
        // wrongly, the header of HELLO.TXT would not have been found.
        EXPECT_EQ(sink.members[1].size, 16) << name;
    }
}

// pax records over the header that follows them: the size of the data (and of the file,
// unless a sparse file's real size is given, in either order), the name, the time. A size
// below zero is damage; a record not of the form "LENGTH KEY=VALUE" ends the records read.
TEST_F(LibarchiveReader, PaxRecordsOverTheHeader)
{
    // Writes one pax record, "LENGTH KEY=VALUE" and a newline, where the length counts the whole
    // record with its own digits.
    auto record = [](const std::string& key, const std::string& value) {
        std::string body = " " + key + "=" + value + "\n";
        size_t digits = 1;
        // Adding a digit can itself make the number longer, so the count is raised until it agrees
        // with itself. For size=3000 the body has 11 bytes: one digit would give 12, which needs
        // two, and two give 13, so the record is "13 size=3000". A body of 98 bytes goes 99, 100,
        // 101 and ends with three digits.
        while (std::to_string(body.size() + digits).size() != digits)
            ++digits;
        return std::to_string(body.size() + digits) + body;
    };
    // Fills up to whole 512-byte blocks. The outer remainder keeps a full block from gaining
    // another: 3000 bytes get 72 zeros, 1024 bytes get none.
    auto padded = [](std::string b) { return b + std::string((512 - b.size() % 512) % 512, '\0'); };
    const std::string data(3000, 'z');
    // The header of X.TXT declares octal 12, that is 10 bytes, but 3000 follow. Only a reader that
    // takes the size from the pax record skips 3072 bytes and meets AFTER.TXT; one that trusts the
    // header lands in the z bytes after 512.
    auto archive = [&](const std::string& records) {
        // Eleven octal digits and the closing zero, the form of the size field in a tar header.
        // Thirteen bytes of records give 00000000015.
        char octal[12];
        std::snprintf(octal, sizeof octal, "%011zo", records.size());
        return tar_block("PaxHeaders/x", octal, 'x') + padded(records) + tar_block("X.TXT", "00000000012") +
               padded(data) + tar_block("AFTER.TXT", "00000000001") + padded("q") + std::string(1024, '\0');
    };
    struct Case {
        const char* what;
        std::string records;
        ReadEnd end;
        std::vector<std::string> names;
        // The size and the stamp expected of the first member. They mean nothing in a case that
        // expects no names.
        int64_t size;
        const char* stamp;
    };
    const char* header_time = "1989-09-21 00:06:02";   // tar_block's
    const Case cases[] = {
        {"size", record("size", "3000"), ReadEnd::complete, {"X.TXT", "AFTER.TXT"}, 3000, header_time},
        {"size then real size", record("size", "3000") + record("GNU.sparse.realsize", "777"), ReadEnd::complete,
         {"X.TXT", "AFTER.TXT"}, 777, header_time},
        {"real size then size", record("GNU.sparse.realsize", "777") + record("size", "3000"), ReadEnd::complete,
         {"X.TXT", "AFTER.TXT"}, 777, header_time},
        {"UTF-8 path and time", record("path", "p\xc3\xa0th/\xc3\xbc.txt") + record("mtime", "1234567890.25") +
                                    record("size", "3000"),
         ReadEnd::complete, {"p\xc3\xa0th/\xc3\xbc.txt", "AFTER.TXT"}, 3000, "2009-02-13 23:31:30"},
        {"a size below zero", record("size", "-5"), ReadEnd::invalid, {}, 0, ""},
        // The header's size stands, so its data ends too soon: the next header is damage.
        {"a record without its key", "11 novalue\n" + record("size", "3000"), ReadEnd::invalid, {"X.TXT"}, 10,
         header_time},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        EXPECT_EQ(read_bytes(archive(c.records), TAR, sink), c.end) << c.what;
        ASSERT_EQ(sink.stored_names(), c.names) << c.what;
        // Without members there is nothing to index below.
        if (c.names.empty())
            continue;
        EXPECT_EQ(sink.members[0].size, c.size) << c.what;
        EXPECT_EQ(dos_stamp(sink.members[0].date, sink.members[0].time), c.stamp) << c.what;
    }
}

// RAR 4 names in the plain form, UTF-8 or RAR's packing of UTF-16, with '/' between parts
// where the archive has '\\'; the members of a solid archive, which libarchive cannot
// unpack after the first, are listed all the same; RAR 5 takes a time from the extra area.
TEST_F(LibarchiveReader, RarNamesSolidArchivesAndTimes)
{
    RecordingSink names;
    EXPECT_EQ(read_path(rar_fixture("names4.rar"), RAR, names), ReadEnd::complete);
    EXPECT_EQ(names.stored_names(),
              (std::vector<std::string>{"caf\xc3\xa9.txt", "\xe2\x82\xacuro.txt", "dir/plain.txt"}));
    RecordingSink solid;
    // The end must be complete: that later members cannot be unpacked may not count as damage to
    // the listing.
    EXPECT_EQ(read_path(rar_fixture("solid4.rar"), RAR, solid), ReadEnd::complete);
    EXPECT_EQ(solid.stored_names(), (std::vector<std::string>{"FIRST.TXT", "SECOND.TXT", "THIRD.TXT"}));
    for (const Member& m : solid.members)
        EXPECT_EQ(m.method, "Normal") << m.stored_name;
    RecordingSink kinds;
    read_path(rar_fixture("kinds5.rar"), RAR, kinds);
    ASSERT_FALSE(kinds.members.empty());
    EXPECT_EQ(dos_stamp(kinds.members[0].date, kinds.members[0].time), "1989-09-25 13:19:38");
}

// The stored name has to stay as the archive has it, since extraction looks for the member by it.
// Only the shown name is changed for the screen: the escape byte becomes '?' and letters become
// small.
TEST_F(LibarchiveReader, HostileNamesAreKeptAsStoredAndShownWithoutControlBytes)
{
    RecordingSink tar;
    read_path(new_kind_extra("names.tar"), TAR, tar);
    ASSERT_EQ(tar.members.size(), 4u);
    EXPECT_EQ(tar.members[0].stored_name, "../up.txt");
    EXPECT_EQ(tar.members[1].stored_name, "/abs.txt");
    EXPECT_EQ(tar.members[2].stored_name, "\x1b[2J.TXT");
    EXPECT_EQ(tar.members[2].shown_name, "?[2j.txt");
    // The archive's name of n letters is kept only up to MEMBER_NAME_MAX.
    // HostileNamesLandOnlyAtTheWorkPath extracts by this cut form.
    EXPECT_EQ(tar.members[3].stored_name, std::string(MEMBER_NAME_MAX, 'n'));

    RecordingSink seven_zip;
    read_path(new_kind_extra("names.7z"), SEVEN_ZIP, seven_zip);
    ASSERT_EQ(seven_zip.members.size(), 2u);
    EXPECT_EQ(seven_zip.members[0].stored_name, "\x1b[2J.TXT");
    EXPECT_EQ(seven_zip.members[1].stored_name.size(), MEMBER_NAME_MAX);
    // 60 letters and the slash: the cut takes the end of a long path, and its beginning stays as
    // it was.
    EXPECT_EQ(seven_zip.members[1].stored_name.substr(0, 61), std::string(60, 'd') + "/");
}

// Names beyond ASCII come out of every format in UTF-8 (7-Zip's and pax's too, which the C
// locale gave no name at all), kept so for extraction and shown in code page 437.
TEST_F(LibarchiveReader, UnicodeNamesAreKeptInUtf8AndShownInCodePage437)
{
    const std::pair<std::string, Format> archives[] = {
        {new_kind_extra("utf8.7z"), SEVEN_ZIP},
        {new_kind_extra("utf8.tar"), TAR},
        {new_kind_extra("utf8pax.tar"), TAR},
        {rar_fixture("names5.rar"), RAR},
    };
    for (const auto& [path, format] : archives) {
        RecordingSink sink;
        EXPECT_EQ(read_path(path, format, sink), ReadEnd::complete) << path;
        EXPECT_EQ(sink.stored_names(), (std::vector<std::string>{"caf\xc3\xa9.txt", "\xe2\x82\xacuro.txt"})) << path;
        if (sink.members.size() != 2)
            continue;
        // 0x82 is the place of the accented e in code page 437. The euro sign has no place there,
        // so the next name shows '?' for it.
        EXPECT_EQ(sink.members[0].shown_name, "caf\x82.txt") << path;
        EXPECT_EQ(sink.members[1].shown_name, "?uro.txt") << path;
        EXPECT_TRUE(sink.members[0].utf8_name && sink.members[1].utf8_name) << path;
        ScratchDir work;
        // Asks for member 1 by its UTF-8 name, the form the listing gave. A reader that lists and
        // extracts under different encodings would not find it.
        EXPECT_EQ(format->extract(path, 1, "caf\xc3\xa9.txt", work.file("out"), PLENTY, NEVER), ExtractResult::ok)
            << path;
        EXPECT_EQ(file_bytes(work.file("out")), "bonjour\r\n") << path;
    }
}

TEST_F(LibarchiveReader, MtimeIsLocalTimeAndRar4KeepsItsMsDosStamp)
{
    // A zone five hours behind UTC without summer time. A time kept in UTC, 13:19:38, must then
    // show as 08:19:38.
    use_time_zone("EST5");
    RecordingSink tar;
    read_path(reference("sample.tar"), TAR, tar);
    ASSERT_FALSE(tar.members.empty());
    EXPECT_EQ(dos_stamp(tar.members[0].date, tar.members[0].time), "1989-09-25 08:19:38");
    RecordingSink rar5;
    read_path(rar_fixture("stored5.rar"), RAR, rar5);
    ASSERT_FALSE(rar5.members.empty());
    EXPECT_EQ(dos_stamp(rar5.members[0].date, rar5.members[0].time), "1989-09-25 08:19:38");
    // RAR 4 keeps an MS-DOS stamp: shown as stored, even a day that no calendar has.
    std::string rar4 = file_bytes(rar_fixture("stored4.rar"));
    // Block 3 is the header of README.DOC, the first member.
    size_t readme = rar4_blocks(rar4)[3];
    // An MS-DOS date packs the years since 1980, the month and the day: 1980 + 9, month 2, day 30.
    // It stands at offset 22, after the time at 20, which stays 13:19:38. A reader that turned the
    // stamp into a time and back would move it to March.
    put_u16(rar4, readme + 22, (9 << 9) | (2 << 5) | 30);
    RecordingSink sink;
    // The header CRC is made again first, as a header with a wrong one ends the list before this
    // member.
    read_bytes(fix_rar4_crc(rar4, readme), RAR, sink);
    ASSERT_FALSE(sink.members.empty());
    EXPECT_EQ(dos_stamp(sink.members[0].date, sink.members[0].time), "1989-02-30 13:19:38");
}

TEST_F(LibarchiveReader, TheSinkStopsTheReading)
{
    // This sink refuses to go on after one member. That member stays in the list, and the end is
    // stopped, not complete or invalid.
    RecordingSink sink(1);
    EXPECT_EQ(read_path(reference("sample.tar"), TAR, sink), ReadEnd::stopped);
    EXPECT_EQ(sink.members.size(), 1u);
}

// libarchive knows many formats, and these files are whole archives or plain text of another kind
// than the one asked for. The reader must refuse them without giving a single member.
TEST_F(LibarchiveReader, OnlyTheFormatAskedForIsRead)
{
    struct Case {
        std::string path;
        Format format;
    };
    const Case cases[] = {
        {reference("sample.zip"), TAR},        {reference("sample.tar"), SEVEN_ZIP},
        {reference("sample.7z"), RAR},         {rar_fixture("stored4.rar"), TAR},
        {reference("sample.arj"), RAR},        {reference("members/README.DOC"), TAR},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        EXPECT_EQ(read_path(c.path, c.format, sink), ReadEnd::invalid) << c.path;
        EXPECT_TRUE(sink.members.empty()) << c.path;
    }
}

// ---------------------------------------------------------------- damaged archives

// The names read from every cut of whole: a leading part of the whole listing, ended as
// invalid or (where the cut falls between entries that stand on their own) complete.
void check_cuts(LibarchiveReader* test, const std::string& whole, Format format, size_t step, const char* what)
{
    // The whole archive must read to its end first, or its list could not serve as the measure for
    // the cuts.
    RecordingSink full;
    ASSERT_EQ(test->read_bytes(whole, format, full), ReadEnd::complete) << what;
    std::vector<std::string> names = full.stored_names();
    // Starts with an empty file and stops short of the whole one. Larger steps keep the number of
    // readings down for larger archives.
    for (size_t cut = 0; cut < whole.size(); cut += step) {
        RecordingSink sink;
        ReadEnd end = test->read_bytes(whole.substr(0, cut), format, sink);
        EXPECT_TRUE(end == ReadEnd::invalid || end == ReadEnd::complete) << what << " cut at " << cut;
        std::vector<std::string> got = sink.stored_names();
        // Must end the helper on failure: with more names than the whole list, names.begin() +
        // got.size() below would run past the end.
        ASSERT_LE(got.size(), names.size()) << what << " cut at " << cut;
        EXPECT_EQ(got, std::vector<std::string>(names.begin(), names.begin() + long(got.size())))
            << what << " cut at " << cut;
    }
}

TEST_F(LibarchiveReader, CutAtEveryHeaderBoundaryAndInBetween)
{
    // Step 1 tries each byte as the end. The plain tar is cut in steps of 512, so at the edges of
    // its blocks, and the gzip one at 0, 7, 14 and so on.
    check_cuts(this, file_bytes(rar_fixture("methods4.rar")), RAR, 1, "methods4.rar");
    check_cuts(this, file_bytes(rar_fixture("methods5.rar")), RAR, 1, "methods5.rar");
    check_cuts(this, file_bytes(reference("sample.7z")), SEVEN_ZIP, 1, "sample.7z");
    check_cuts(this, file_bytes(reference("sample.tar.xz")), TAR, 1, "sample.tar.xz");
    check_cuts(this, file_bytes(reference("sample.tar")), TAR, 512, "sample.tar");
    check_cuts(this, file_bytes(reference("sample.tar.gz")), TAR, 7, "sample.tar.gz");
}

TEST_F(LibarchiveReader, DamagedHeadersAfterSomeMembersEndTheListAsInvalid)
{
    const std::string rar4 = file_bytes(rar_fixture("stored4.rar"));
    std::vector<size_t> blocks = rar4_blocks(rar4);
    // The indexes used below rest on this count.
    ASSERT_EQ(blocks.size(), 9u);   // signature, main header, DOCS, five members, end of archive
    // The second member is the one damaged, so each expected list starts with README.DOC, read
    // before the damage.
    const size_t nums = blocks[4];
    std::string past_end = rar4;
    put_u32(past_end, nums + 7, 0x7FFFFFF0);   // packed size past the end of the file
    // With the CRC made good again, the size is the only thing wrong. The header itself is then
    // valid, so NUMS.TXT is still listed before the reading ends as invalid.
    past_end = fix_rar4_crc(past_end, nums);
    // Here the CRC is not made again. The reader has to give up at this header, for a size of 0
    // would lead it back to the same place.
    std::string back_to_itself = rar4;
    put_u16(back_to_itself, nums + 5, 0);      // a header size that would not move on
    std::string bad_crc = rar4;
    // Offset 34 is the third letter of NUMS.TXT, as the name starts at 32. The changed bit turns M
    // into L and leaves the CRC behind, so this member must not be listed, under either name.
    bad_crc[nums + 34] ^= 1;                     // a byte of the name

    const std::string text = "Hello, caller.\r\n";
    // A good member in front of the damage: a header, the 16 bytes that octal 20 declares, and 496
    // zeros to fill the block.
    std::string hello = tar_block("HELLO.TXT", "00000000020") + text + std::string(512 - text.size(), '\0');
    // Eleven octal sevens are 8^11 - 1 = 8589934591 bytes, the most that this form of the field
    // can say, with only 1024 bytes behind them.
    std::string huge_tar = hello + tar_block("HUGE.TXT", "77777777777") + std::string(1024, 'x');
    // A block of z stands where the next header is due. LATER.TXT after it is whole but must not
    // be listed: the reading ends at the damage and does not search on.
    std::string damaged_tar = hello + std::string(512, 'z') + tar_block("LATER.TXT", "00000000000");

    struct Case {
        const char* what;
        std::string bytes;
        Format format;
        std::vector<std::string> listed;
        ReadEnd end;
    };
    const Case cases[] = {
        {"RAR 4: packed size past the end", past_end, RAR, {"README.DOC", "NUMS.TXT"}, ReadEnd::invalid},
        {"RAR 4: header size 0", back_to_itself, RAR, {"README.DOC"}, ReadEnd::invalid},
        {"RAR 4: header CRC wrong", bad_crc, RAR, {"README.DOC"}, ReadEnd::invalid},
        {"tar: a block that is no header", damaged_tar, TAR, {"HELLO.TXT"}, ReadEnd::invalid},
        {"tar: huge declared size, data cut short", huge_tar, TAR, {"HELLO.TXT", "HUGE.TXT"}, ReadEnd::invalid},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        EXPECT_EQ(read_bytes(c.bytes, c.format, sink), c.end) << c.what;
        EXPECT_EQ(sink.stored_names(), c.listed) << c.what;
    }
    RecordingSink sink;
    read_bytes(huge_tar, TAR, sink);
    ASSERT_EQ(sink.members.size(), 2u);
    // The size is over 32 bits and must come through uncut, although the data is not there.
    EXPECT_EQ(sink.members[1].size, 8589934591);
}

// A compressed tar cut short lists the members whose headers came before the cut, as GNU
// tar lists them, and then says the archive is damaged.
TEST_F(LibarchiveReader, ACompressedTarCutShortListsWhatCameBeforeTheCut)
{
    // Counts the members over all cuts. If both tar and the reader gave nothing each time, the
    // lists would agree and the test would show nothing.
    size_t listed_somewhere = 0;
    for (const char* name : {"sample.tar.gz", "sample.tar.xz", "sample.tar.bz2"}) {
        const std::string whole = file_bytes(reference(name));
        for (int percent : {30, 50, 70, 90}) {
            // Multiplied before it is divided, so that small files do not lose the percentage to
            // rounding.
            std::string cut = scratch.write("cut", whole.substr(0, whole.size() * size_t(percent) / 100));
            // tar fails on a cut archive, but what it printed until then is the list wanted; its
            // complaint is dropped.
            std::vector<std::string> by_tar = lines_of(command_output("tar -tf '" + cut + "' 2>/dev/null"));
            RecordingSink sink;
            EXPECT_EQ(read_path(cut, TAR, sink), ReadEnd::invalid) << name << " at " << percent << "%";
            EXPECT_EQ(sink.stored_names(), by_tar) << name << " at " << percent << "%";
            listed_somewhere += sink.members.size();
        }
    }
    EXPECT_GT(listed_somewhere, 0u);
}

// Takes two digits at a time: "377a" gives the bytes '7' and 'z'. An odd last digit is left out,
// and a character that is no hex digit can make std::stoi throw.
std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

TEST_F(LibarchiveReader, A7ZipHeaderThatAsksForPetabytesIsInvalid)
{
    // Found by fuzz_read_libarchive: the header's sizes ask libarchive for 0x800C000010005C
    // bytes at once.
    const std::string bytes = from_hex(
        "377abcaf271c0004d61cf00db200000000000000220000000000f500759b1ff51a06617adcbc9f856e2df51101c85536"
        "eec698a023ff81b34221ac4847b9420b44459e9d08a0b2eeea3adb84e51d85860000813407ae0fd100d43ca08a69b0e3"
        "c400faf45854bdf878232df4e3027706098b3c974786339958d31b9369afda8822e3b0b2b0261be403f578670bc7a043"
        "031b15872bbdad2f284abb73b06db32e98be3fcb59081caa44db60ac830f88577deb7fbc79492eda8ff3bdeff0c95ef0"
        "54ccc45708038fe9e546153ef255a40000001706300109808200070b01000123030101fe5c001000000c809e0a01a248"
        "93260000");
    // Such a request for memory fails, and the failure has to come back as an invalid archive, not
    // as an exception or the end of the program.
    RecordingSink sink;
    EXPECT_EQ(read_bytes(bytes, SEVEN_ZIP, sink), ReadEnd::invalid);
    EXPECT_TRUE(sink.members.empty());
}

// ---------------------------------------------------------------- signatures

TEST_F(LibarchiveReader, Signatures)
{
    // Files are cut to the length the tar reader asks for, and signed_as cuts further for a format
    // that wants less.
    auto head = [](const std::string& path) { return file_bytes(path).substr(0, TAR->head_bytes); };
    // Each head is put to all three readers, and at most one of them may claim it.
    struct Case {
        const char* what;
        std::string head;
        bool rar, seven_zip, tar;
    };
    std::string tar_head = head(reference("sample.tar"));
    std::string bad_sum = tar_head;
    // One byte of the header changes by one, so the sum kept in the header no longer fits. The
    // rest still looks like a tar, which shows that the checksum decides.
    bad_sum[0] ^= 1;
    // A gzip, bzip2 or xz file counts as a tar by its first bytes alone; what is inside shows only
    // on reading. A block of zeros is no header, though a tar ends with such blocks. The six bytes
    // of the cut RAR signature are common to RAR 4 and RAR 5, which differ from the seventh on.
    const Case cases[] = {
        {"RAR 4", head(rar_fixture("stored4.rar")), true, false, false},
        {"RAR 5", head(rar_fixture("stored5.rar")), true, false, false},
        {"7-Zip", head(reference("sample.7z")), false, true, false},
        {"tar", tar_head, false, false, true},
        {"tar of a hand-made header", tar_block("A.TXT", "00000000000"), false, false, true},
        {"gzip", head(reference("sample.tar.gz")), false, false, true},
        {"bzip2", head(reference("sample.tar.bz2")), false, false, true},
        {"xz", head(reference("sample.tar.xz")), false, false, true},
        {"tar header with a wrong checksum", bad_sum, false, false, false},
        {"tar header block cut short", tar_head.substr(0, 300), false, false, false},
        {"zeros", std::string(512, '\0'), false, false, false},
        {"ZIP", head(reference("sample.zip")), false, false, false},
        {"ARJ", head(reference("sample.arj")), false, false, false},
        {"text", head(reference("members/LOREM.TXT")), false, false, false},
        {"RAR signature cut short", std::string("Rar!\x1a\x07", 6), false, false, false},
        {"nothing", "", false, false, false},
    };
    for (const Case& c : cases) {
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size());
        EXPECT_EQ(signed_as(RAR, bytes), c.rar) << c.what;
        EXPECT_EQ(signed_as(SEVEN_ZIP, bytes), c.seven_zip) << c.what;
        EXPECT_EQ(signed_as(TAR, bytes), c.tar) << c.what;
    }
}

// ---------------------------------------------------------------- extraction

class LibarchiveExtraction : public LibarchiveReader {
protected:
    // Number 0 asks for the first member of that name, wherever it stands. Tests that need the
    // place call the reader's extract themselves.
    ExtractResult extract(const std::string& archive, Format format, const std::string& name,
                          uint64_t limit = PLENTY)
    {
        return format->extract(archive, 0, name, work.file("member.out"), limit, NEVER);
    }
    // Holds nothing but the output, so its listing shows at once whether an extraction left a file
    // behind.
    ScratchDir work;
};

TEST_F(LibarchiveExtraction, EveryMemberOfEveryKindByteForByte)
{
    const std::pair<std::string, Format> archives[] = {
        {reference("sample.7z"), SEVEN_ZIP},  {reference("sample.tar"), TAR},
        {reference("sample.tar.gz"), TAR},    {reference("sample.tar.bz2"), TAR},
        {reference("sample.tar.xz"), TAR},    {rar_fixture("stored4.rar"), RAR},
        {rar_fixture("stored5.rar"), RAR},
    };
    for (const auto& [archive, format] : archives) {
        for (const std::string& name : FIVE) {
            EXPECT_EQ(extract(archive, format, name), ExtractResult::ok) << archive << " " << name;
            // The output path is the same for each member, so this also shows that the file before
            // it was replaced.
            EXPECT_EQ(file_bytes(work.file("member.out")), member_text(name)) << archive << " " << name;
        }
    }
    // After 35 extractions there is one file, so no temporary file was left next to it.
    EXPECT_EQ(work.entries(), (std::vector<std::string>{"member.out"}));
}

// Each kind of failure has its own result, and whichever it is, the work directory must be empty
// afterwards, even when part of the member had already been written.
TEST_F(LibarchiveExtraction, WhatCannotBeUnpackedLeavesNothingBehind)
{
    struct Case {
        std::string archive;
        Format format;
        std::string name;
        uint64_t limit;
        ExtractResult result;
    };
    const std::string text = "Hello, caller.\r\n";
    std::string short_tar = tar_block("SHORT.TXT", "00000004000") + text;   // 2048 declared, 16 there
    // Octal 20 declares 16 bytes, and 512 follow. In a tar the rest is padding, so this is no
    // damage, unlike the RAR with more data than declared.
    std::string long_tar = tar_block("LONG.TXT", "00000000020") + std::string(512, 'x');
    // README.DOC of stored4.rar (94 bytes stored) declared 4 bytes shorter and 6 longer.
    const std::string rar4 = file_bytes(rar_fixture("stored4.rar"));
    const size_t readme = rar4_blocks(rar4)[3];
    std::string rar_shorter = rar4;
    // Offset 11 is the unpacked size; the packed size at 7 stays 94. The two then disagree for a
    // member that is only stored.
    put_u32(rar_shorter, readme + 11, 90);
    // Without the new CRC the header would be refused, and the case would no longer reach the
    // check of the size.
    rar_shorter = fix_rar4_crc(rar_shorter, readme);
    std::string rar_longer = rar4;
    put_u32(rar_longer, readme + 11, 100);
    rar_longer = fix_rar4_crc(rar_longer, readme);
    // The limit of 92 for shorter.rar lies between the declared 90 and the 94 bytes there: the
    // declared size fits, the data does not, and damage is the answer. For NUMS.TXT of 8893 bytes
    // a limit of 8892 is one too few. Names are compared with their case, so nums.txt is not
    // found, and neither are the directory and the links.
    const Case cases[] = {
        {rar_fixture("locked4.rar"), RAR, "SECRET.TXT", PLENTY, ExtractResult::encrypted},
        {rar_fixture("locked5.rar"), RAR, "SECRET.TXT", PLENTY, ExtractResult::encrypted},
        {new_kind_extra("locked.7z"), SEVEN_ZIP, "HELLO.TXT", PLENTY, ExtractResult::encrypted},
        {rar_fixture("headers4.rar"), RAR, "README.DOC", PLENTY, ExtractResult::encrypted},
        {rar_fixture("headers5.rar"), RAR, "README.DOC", PLENTY, ExtractResult::encrypted},
        {new_kind_extra("headers.7z"), SEVEN_ZIP, "HELLO.TXT", PLENTY, ExtractResult::encrypted},
        {rar_fixture("volume4.part1.rar"), RAR, "NUMS.TXT", PLENTY, ExtractResult::continued},
        {rar_fixture("volume5.part1.rar"), RAR, "NUMS.TXT", PLENTY, ExtractResult::continued},
        {rar_fixture("methods4.rar"), RAR, "GOOD.TXT", PLENTY, ExtractResult::damaged},
        {rar_fixture("methods5.rar"), RAR, "M3.TXT", PLENTY, ExtractResult::damaged},
        {scratch.write("short.tar", short_tar), TAR, "SHORT.TXT", PLENTY, ExtractResult::damaged},
        {scratch.write("long.tar", long_tar), TAR, "LONG.TXT", PLENTY, ExtractResult::ok},
        {scratch.write("shorter.rar", rar_shorter), RAR, "README.DOC", PLENTY, ExtractResult::damaged},
        {scratch.write("longer.rar", rar_longer), RAR, "README.DOC", PLENTY, ExtractResult::damaged},
        // More data than declared is damage before it is too much for the free space.
        {scratch.file("shorter.rar"), RAR, "README.DOC", 92, ExtractResult::damaged},
        {reference("sample.tar"), TAR, "NUMS.TXT", 8892, ExtractResult::too_large},
        {reference("sample.7z"), SEVEN_ZIP, "LOREM.TXT", 100, ExtractResult::too_large},
        {reference("sample.tar"), TAR, "nums.txt", PLENTY, ExtractResult::not_found},
        {new_kind_extra("kinds.tar"), TAR, "docs", PLENTY, ExtractResult::not_found},
        {new_kind_extra("kinds.tar"), TAR, "link", PLENTY, ExtractResult::not_found},
        {new_kind_extra("kinds.tar"), TAR, "again", PLENTY, ExtractResult::not_found},
        {reference("sample.zip"), TAR, "README.DOC", PLENTY, ExtractResult::cannot_open},
        {scratch.file("no such archive"), TAR, "README.DOC", PLENTY, ExtractResult::cannot_open},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extract(c.archive, c.format, c.name, c.limit), c.result) << c.archive << " " << c.name;
        if (c.result != ExtractResult::ok) {
            EXPECT_EQ(work.entries(), std::vector<std::string>{}) << c.archive << " " << c.name;
        }
        // The output of a case that succeeded would otherwise be counted as left behind by the
        // next one. Where there is no file the call fails, which does not matter.
        std::remove(work.file("member.out").c_str());
    }
    // The longer data of LONG.TXT is not taken: exactly the declared 16 bytes.
    extract(scratch.file("long.tar"), TAR, "LONG.TXT");
    // Extracted again because the loop removed the file.
    EXPECT_EQ(file_bytes(work.file("member.out")), std::string(16, 'x'));
}

// A member is taken at its place in the archive: of two members of one name each is had by
// its number, and a number whose member has another name is no member (the archive is not
// the one listed).
TEST_F(LibarchiveExtraction, TheMemberAtItsPlaceEvenWhenAnotherHasItsName)
{
    // Writes a header, the text and zeros up to the block's end. For the 10 bytes of "the first"
    // and its newline the padding is 511 - 521 % 512 = 502; for an empty text or a full block it
    // is 0.
    auto member = [](const std::string& name, const std::string& text) {
        char octal[12];
        std::snprintf(octal, sizeof octal, "%011zo", text.size());
        return tar_block(name, octal) + text + std::string(511 - (text.size() + 511) % 512, '\0');
    };
    // The directory between the two files takes no number, so the second README.TXT is member 2,
    // not 3.
    std::string twice = scratch.write("twice.tar", member("README.TXT", "the first\n") + tar_block("docs/", "00000000000", '5') +
                                                       member("README.TXT", "the second one\n") + std::string(1024, '\0'));
    struct Case {
        std::string archive;
        int number;
        std::string name;
        ExtractResult result;
        std::string text;
    };
    // Number and name must both fit. In sample.tar member 2 is NUMS.TXT, so asking for README.DOC
    // there finds nothing, although the archive has one. Number 3 in twice.tar is past the last
    // member.
    const Case cases[] = {
        {twice, 1, "README.TXT", ExtractResult::ok, "the first\n"},
        {twice, 2, "README.TXT", ExtractResult::ok, "the second one\n"},   // the directory is no member
        {twice, 0, "README.TXT", ExtractResult::ok, "the first\n"},
        {twice, 3, "README.TXT", ExtractResult::not_found, ""},
        {reference("sample.tar"), 2, "NUMS.TXT", ExtractResult::ok, member_text("NUMS.TXT")},
        {reference("sample.tar"), 2, "README.DOC", ExtractResult::not_found, ""},
        {rar_fixture("stored5.rar"), 3, "LOREM.TXT", ExtractResult::ok, member_text("LOREM.TXT")},
        {reference("sample.7z"), 1, "EMPTY.TXT", ExtractResult::ok, ""},
        {reference("sample.7z"), 1, "README.DOC", ExtractResult::not_found, ""},
    };
    for (const Case& c : cases) {
        // The reader is chosen by a part of the path, so ".rar" or ".7z" in the name of a
        // directory above would mislead it.
        Format format = c.archive.find(".rar") != std::string::npos  ? RAR
                        : c.archive.find(".7z") != std::string::npos ? SEVEN_ZIP
                                                                      : TAR;
        EXPECT_EQ(format->extract(c.archive, c.number, c.name, work.file("member.out"), PLENTY, NEVER), c.result)
            << c.archive << " " << c.number;
        if (c.result == ExtractResult::ok)
            EXPECT_EQ(file_bytes(work.file("member.out")), c.text) << c.archive << " " << c.number;
        else
            EXPECT_EQ(work.entries(), std::vector<std::string>{}) << c.archive << " " << c.number;
        std::remove(work.file("member.out").c_str());
    }
}

TEST_F(LibarchiveExtraction, TheLimitIsTheFreeSpaceToo)
{
    // 8893 is the exact size of NUMS.TXT: a member that just fills the space is taken, while one
    // byte less is too_large in the table above.
    EXPECT_EQ(extract(reference("sample.tar"), TAR, "NUMS.TXT", 8893), ExtractResult::ok);
    // An empty member needs no space, so even a limit of 0 lets it through, and the file is still
    // made.
    EXPECT_EQ(extract(reference("sample.tar"), TAR, "EMPTY.TXT", 0), ExtractResult::ok);
    EXPECT_EQ(file_bytes(work.file("member.out")), "");
}

TEST_F(LibarchiveExtraction, HostileNamesLandOnlyAtTheWorkPath)
{
    // The output goes one directory deeper, so that "../up.txt", if it were followed from there,
    // would land in area and be seen in its listing.
    ScratchDir area;
    std::string inner = area.path + "/work";
    ::mkdir(inner.c_str(), 0755);
    std::string target = inner + "/member.out";
    for (std::string name : {"../up.txt", "/abs.txt", "\x1b[2J.TXT"}) {
        // The name only serves to find the member; the file is written to target whatever the name
        // says.
        EXPECT_EQ(TAR->extract(new_kind_extra("names.tar"), 0, name, target, PLENTY, NEVER),
                  ExtractResult::ok)
            << name;
        // The member with the escape byte in its name holds 7 bytes, the others 16, so the right
        // one was taken.
        EXPECT_EQ(file_bytes(target).size(), name[0] == '\x1b' ? 7u : 16u) << name;
    }
    // Nothing but the inner directory stands in area, so no name led out of it.
    EXPECT_EQ(area.entries(), std::vector<std::string>{"work"});
    EXPECT_FALSE(file_there("/abs.txt"));
    // A name the catalogue keeps cut at its bound still finds its member.
    EXPECT_EQ(TAR->extract(new_kind_extra("names.tar"), 0, std::string(MEMBER_NAME_MAX, 'n'),
                                        target, PLENTY, NEVER),
              ExtractResult::ok);
}

TEST_F(LibarchiveExtraction, ALeftOverFileIsReplacedAndALinkIsRemovedNotFollowed)
{
    work.write("member.out", "left over from an earlier call, longer than the member");
    EXPECT_EQ(extract(reference("sample.tar"), TAR, "README.DOC"), ExtractResult::ok);
    EXPECT_EQ(file_bytes(work.file("member.out")), member_text("README.DOC"));

    ScratchDir elsewhere;
    // Kept in another directory, so the listing of work shows only the link or what replaced it.
    std::string victim = elsewhere.write("victim", "must stay as it is");
    std::remove(work.file("member.out").c_str());
    // symlink does not replace an existing file, so the output of the extraction before had to be
    // removed.
    ASSERT_EQ(::symlink(victim.c_str(), work.file("member.out").c_str()), 0);
    EXPECT_EQ(extract(reference("sample.tar"), TAR, "DATA.BIN"), ExtractResult::ok);
    EXPECT_EQ(file_bytes(victim), "must stay as it is");
    struct stat st;
    // lstat looks at the path itself. stat would follow a link and report the regular file behind
    // it, and the check would pass with the link still there.
    ASSERT_EQ(::lstat(work.file("member.out").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(file_bytes(work.file("member.out")), member_text("DATA.BIN"));

    // A link left there by a failing extraction goes as well, and nothing is made.
    std::remove(work.file("member.out").c_str());
    ASSERT_EQ(::symlink(victim.c_str(), work.file("member.out").c_str()), 0);
    EXPECT_EQ(extract(rar_fixture("methods4.rar"), RAR, "BEST.TXT"), ExtractResult::damaged);
    // The link is gone although this member could not be unpacked, so the path is cleared on
    // failure too.
    EXPECT_EQ(work.entries(), std::vector<std::string>{});
    EXPECT_EQ(file_bytes(victim), "must stay as it is");
}

// Two .tar.gz archives of 1 MB members: a small member behind 1 MB that does not compress
// (16 blocks of the archive to get through), and 1 MB that compresses to almost nothing (16
// blocks to write from very few read).
struct LongReadings {
    // 2^20 bytes, and SIZE >> 16 = 16 blocks of 64 KiB, the least number of asks the tests expect.
    // It is a multiple of 512, so the data needs no padding in the tar.
    static constexpr size_t SIZE = 1 << 20;
    std::string behind, big;
    explicit LongReadings(const ScratchDir& area)
    {
        char octal[12];
        std::snprintf(octal, sizeof octal, "%011zo", SIZE);
        std::string noise(SIZE, '\0');
        // A fixed start gives the same bytes in each run, and with them the same number of asks.
        // It must not be 0, which the steps below would leave at 0 for ever.
        uint32_t x = 2463534242u;
        for (char& c : noise) {
            // One step of a 32-bit xorshift generator; the low byte of each state goes into the
            // data. gzip finds nothing to shorten in it, so the archive stays about as long as the
            // member.
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = char(x);
        }
        // The header, 4 bytes of text, 508 zeros to fill the block and 1024 for the two empty
        // blocks that end a tar.
        const std::string small = tar_block("SMALL.TXT", "00000000004") + "end\n" + std::string(508 + 1024, '\0');
        behind = area.write("behind.tar", tar_block("NOISE.BIN", octal) + noise + small);
        big = area.write("big.tar", tar_block("BIG.TXT", octal) + std::string(SIZE, 'k') + small);
        // gzip puts a .gz file in place of the tar, so the suffix is added to the paths only
        // afterwards. With -n it keeps no name or time in the file.
        for (const std::string& t : {behind, big})
            EXPECT_EQ(std::system(("gzip -n " + t).c_str()), 0);
        behind += ".gz";
        big += ".gz";
    }
};

// The sink is asked whether to go on for every block read: a reading that takes long between
// two members stops at the first block after the sink says stop, with what came before kept.
TEST_F(LibarchiveReader, ASinkThatSaysStopEndsALongReadingBetweenMembers)
{
    ScratchDir area;
    LongReadings archives(area);
    struct AskingSink : RecordingSink {
        int asks = 0;
        // The number of the ask that is answered with no. As it starts out, the sink only counts.
        int stop_at = INT32_MAX;
        bool keep_reading() override { return ++asks < stop_at; }
    };
    // A first run to the end counts the asks, and the loop below then stops at each of them in
    // turn.
    AskingSink counting;
    platform::InputFile whole(archives.behind);
    ASSERT_EQ(TAR->read(whole, counting), ReadEnd::complete);
    EXPECT_EQ(counting.stored_names(), (std::vector<std::string>{"NOISE.BIN", "SMALL.TXT"}));
    // One ask for each 64 KiB at least: the noise alone makes 16. A reader that asked only between
    // members would stay far below.
    EXPECT_GE(counting.asks, int(LongReadings::SIZE >> 16));
    for (int stop_at = 1; stop_at <= counting.asks; ++stop_at) {
        AskingSink sink;
        sink.stop_at = stop_at;
        platform::InputFile file(archives.behind);
        EXPECT_EQ(TAR->read(file, sink), ReadEnd::stopped) << "at ask " << stop_at;
        // One further ask after the no is allowed, but the reading may not go on from there.
        EXPECT_LE(sink.asks, stop_at + 1) << "at ask " << stop_at;
        EXPECT_LE(sink.members.size(), 1u) << "at ask " << stop_at;   // never the member behind the noise
    }
}

// The caller's end is asked about for every block read from the archive and every block
// written: asked to stop at any one of them, the extraction ends there and leaves nothing.
TEST_F(LibarchiveExtraction, AStopAtAnyBlockEndsTheWorkAndLeavesNothing)
{
    ScratchDir area;
    LongReadings long_readings(area);
    // The two long archives put the work in different places: in behind it lies in reading up to a
    // small member, in big in writing a large one.
    const size_t size = LongReadings::SIZE;
    struct Case {
        std::string archive;
        Format format;
        std::string name;
        int at_least;   // asks: one per block of the archive read, or of the member written
    };
    const Case cases[] = {
        {long_readings.behind, TAR, "SMALL.TXT", int(size >> 16)},
        {long_readings.big, TAR, "BIG.TXT", int(size >> 16)},
        {reference("sample.7z"), SEVEN_ZIP, "README.DOC", 2},
    };
    for (const Case& c : cases) {
        int asks = 0;
        // Counts the asks and never stops, as the count does not fall below zero.
        const StopAsked count = [&] { return ++asks < 0; };
        ASSERT_EQ(c.format->extract(c.archive, 0, c.name, work.file("member.out"), PLENTY, count),
                  ExtractResult::ok)
            << c.archive;
        // The stopped runs below expect an empty directory.
        std::remove(work.file("member.out").c_str());
        EXPECT_GE(asks, c.at_least) << c.archive;
        for (int stop_at = 1; stop_at <= asks; ++stop_at) {
            int asked = 0;
            // True means stop, the reverse of the sink's keep_reading. It stays true from the
            // chosen ask on, so asking again does not start the work anew.
            const StopAsked stop = [&] { return ++asked >= stop_at; };
            EXPECT_EQ(c.format->extract(c.archive, 0, c.name, work.file("member.out"), PLENTY, stop),
                      ExtractResult::stopped)
                << c.archive << " at ask " << stop_at;
            // Nothing goes on after the stop (libarchive may ask once more for a block it was refused).
            EXPECT_LE(asked, stop_at + 1) << c.archive << " at ask " << stop_at;
            // A stop can come when part of the member is already written, and that part must be
            // removed as well.
            EXPECT_EQ(work.entries(), std::vector<std::string>{}) << c.archive << " at ask " << stop_at;
        }
    }
}

TEST_F(LibarchiveExtraction, AWorkPathThatCannotBeMade)
{
    // The archive and the member are good here, so only the path can be at fault. Missing
    // directories are not made on the way.
    EXPECT_EQ(TAR->extract(reference("sample.tar"), 0, "README.DOC",
                                        work.file("no/such/dir/member.out"), PLENTY, NEVER),
              ExtractResult::cannot_write);
    ::mkdir(work.file("a_directory").c_str(), 0755);
    // A directory at the path, even an empty one, is not replaced by the file as a link or an old
    // file is.
    EXPECT_EQ(TAR->extract(reference("sample.tar"), 0, "README.DOC", work.file("a_directory"),
                                        PLENTY, NEVER),
              ExtractResult::cannot_write);
}

// ---------------------------------------------------------------- the RAR archives of the tree

TEST(RarFixtures, TheScriptWritesTheArchivesKeptInTheTree)
{
    // Each fixture is compared with a fresh one from the build. A change to the script therefore
    // needs the files in the tree written again, or this test fails.
    for (const char* name : {"stored4.rar", "stored5.rar", "methods4.rar", "methods5.rar", "locked4.rar",
                             "locked5.rar", "headers4.rar", "headers5.rar", "volume4.part1.rar",
                             "volume5.part1.rar", "names5.rar", "names4.rar", "solid4.rar", "again4.rar",
                             "kinds5.rar"}) {
        std::string made = file_bytes(std::string(KESTROVA_RAR_MADE_DIR) + "/" + name);
        // If neither file could be read, both might come out empty and agree; this keeps that from
        // passing.
        EXPECT_FALSE(made.empty()) << name;
        EXPECT_EQ(made, file_bytes(rar_fixture(name))) << name;
    }
}

}  // namespace
