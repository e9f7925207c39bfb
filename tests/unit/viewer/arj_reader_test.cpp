// The ARJ reader on the archives of the installed arj, checked against arj's own listing, and
// on archives built here for what arj does not write.
#include "recording_sink.h"

#include "platform/files.h"
#include "viewer/readers/readers.h"

#include <regex>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// 25 September 1989, 13:19:38 UTC: as seconds, and as MS-DOS date and time.
constexpr uint32_t STAMP = 622732778;
// Seven bits of year since 1980, four of month and five of day: 9, 9 and 25.
constexpr uint16_t DOS_DATE = 0x1339;
// Five bits of hour, six of minute and five of seconds halved: 13, 19 and 19, which is 38 seconds.
constexpr uint16_t DOS_TIME = 0x6A73;

// One header as ARJ writes it: the fields this reader reads, the rest 0.
struct ArjHeader {
    // Not explicit, so {"FIRST.TXT", "first member"} can stand for a header in a list of members.
    ArjHeader(std::string n = "", std::string d = "") : name(std::move(n)), data(std::move(d)) {}
    std::string name;
    std::string data;
    uint8_t method = 0;
    uint8_t type = 0;       // 0 binary, 1 text, 2 main, 3 directory, 4 volume label
    uint8_t flags = 0;
    uint8_t host = 2;       // UNIX: the time is seconds since 1970
    uint32_t stamp = STAMP;
    // Negative means not given. The type is 64 bits wide so that 0xFFFFFFFF, a full 32-bit field,
    // can still be told from -1.
    int64_t size = -1;      // the data's length unless given
    int64_t packed = -1;
    // Also goes into the header's first byte, from which the reader learns where the name begins.
    uint8_t first = 30;     // later ARJ versions write 46, with more times after the fixed part
    std::string comment;
    std::string ext;        // one extended header, when not empty
};

// Puts together the marker, a two-byte size, the basic header and its CRC, then the extended
// header if there is one, a zero size that ends the extended headers, and the data. The basic size
// covers the fixed part, name and comment with both NULs: for "FIRST.TXT" without a comment it is
// 30 + 10 + 1 = 41.
std::string arj_header(const ArjHeader& h)
{
    // Filled with zeros, so whatever is not set below is 0. The CRC goes into bytes 20 to 23, so
    // first must be at least 24.
    std::string basic(h.first, '\0');
    basic[0] = char(h.first);
    basic[1] = 11;
    basic[2] = 1;
    basic[3] = char(h.host);
    basic[4] = char(h.flags);
    basic[5] = char(h.method);
    basic[6] = char(h.type);
    put_u32(basic, 8, h.stamp);
    // A given size replaces the data's length here and in the next field, while the CRC stays that
    // of the real data. A header can thus declare more than follows it.
    put_u32(basic, 12, uint32_t(h.packed >= 0 ? h.packed : int64_t(h.data.size())));
    put_u32(basic, 16, uint32_t(h.size >= 0 ? h.size : int64_t(h.data.size())));
    put_u32(basic, 20, crc32_of(h.data));
    // Adding the character '\0' appends a real NUL; the string "\0" would append nothing.
    basic += h.name + '\0' + h.comment + '\0';
    std::string out = "\x60\xEA" + u16(uint16_t(basic.size())) + basic + u32(crc32_of(basic));
    if (!h.ext.empty())
        out += u16(uint16_t(h.ext.size())) + h.ext + u32(crc32_of(h.ext));
    return out + u16(0) + h.data;
}

// A basic size of 0 ends the archive. The length 4 is passed because the literal would otherwise
// stop at its first NUL.
const std::string ARJ_END = std::string("\x60\xEA\0\0", 4);

std::string arj_main()
{
    ArjHeader main;
    main.name = "TEST.ARJ";
    main.type = 2;
    return arj_header(main);
}

// Keeps the order the reader relies on: main header, members, end marker.
std::string arj_archive(const std::vector<ArjHeader>& members)
{
    std::string out = arj_main();
    for (const ArjHeader& m : members)
        out += arj_header(m);
    return out + ARJ_END;
}

ReadEnd read_path(const std::string& path, RecordingSink& sink)
{
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one.
    platform::InputFile file(path);
    EXPECT_TRUE(file.is_open()) << "missing fixture " << path;
    return ARJ_READER.read(file, sink);
}

class ArjReader : public ::testing::Test {
protected:
    // Stamps in seconds turn into local time, so the zone is fixed before each test and set back
    // after one that changes it.
    void SetUp() override { use_time_zone("UTC"); }
    void TearDown() override { use_time_zone("UTC"); }

    // ARJ_READER takes an InputFile, so bytes built in memory pass through a file in the scratch
    // directory.
    ReadEnd read_bytes(const std::string& bytes, RecordingSink& sink)
    {
        return read_path(scratch.write("archive.arj", bytes), sink);
    }
    ScratchDir scratch;
};

struct Expected {
    const char* stored;
    // Expected for both shown_name and listed_name.
    const char* shown;
    int64_t size;
    int64_t packed;
    uint32_t crc;
    const char* method;
};

TEST_F(ArjReader, ArchiveOfTheInstalledArj)
{
    // In the order of the archive, since members are compared by index.
    const Expected members[] = {
        {"README.DOC", "Readme.doc", 94, 89, 0x1941AFC7, "Method1"},
        {"NUMS.TXT", "Nums.txt", 8893, 4069, 0x5AF99DA9, "Method1"},
        {"LOREM.TXT", "Lorem.txt", 9300, 658, 0xFF6FC18C, "Method1"},
        {"DATA.BIN", "Data.bin", 1024, 1024, 0xB70B4C26, "Stored"},
        {"EMPTY.TXT", "Empty.txt", 0, 0, 0, "Stored"},
    };
    RecordingSink sink;
    EXPECT_EQ(read_path(reference("sample.arj"), sink), ReadEnd::complete);
    ASSERT_EQ(sink.members.size(), std::size(members));
    for (size_t i = 0; i < std::size(members); ++i) {
        const Member& m = sink.members[i];
        EXPECT_EQ(m.stored_name, members[i].stored);
        EXPECT_EQ(m.shown_name, members[i].shown);
        EXPECT_EQ(m.listed_name, members[i].shown);
        EXPECT_EQ(m.size, members[i].size) << m.stored_name;
        EXPECT_EQ(m.packed_size, members[i].packed) << m.stored_name;
        EXPECT_EQ(m.crc, members[i].crc) << m.stored_name;
        EXPECT_STREQ(m.method.c_str(), members[i].method) << m.stored_name;
        EXPECT_EQ(m.date, DOS_DATE) << m.stored_name;
        EXPECT_EQ(m.time, DOS_TIME) << m.stored_name;
        EXPECT_FALSE(m.encrypted || m.continued) << m.stored_name;
    }
}

// What arj v says of each file: "NNN) NAME", then a line with the host, the sizes, the
// ratio and the date and time.
struct ArjListed {
    std::string name;
    int64_t size;
    int64_t packed;
    // In the form that dos_stamp gives, such as "1989-09-25 13:19:38".
    std::string stamp;
};

// Looks at neighbouring pairs of lines and keeps a pair only when the first is a numbered name and
// the second has the facts, so headings and totals drop out. The loop stops one line early so that
// lines[i + 1] exists.
std::vector<ArjListed> arj_v(const std::string& path)
{
    std::vector<ArjListed> listed;
    static const std::regex numbered(R"(^[0-9]+\) (.*)$)");
    // The groups are size, packed size, year, month, day and time. It is used with regex_search,
    // so more text may follow on the line.
    static const std::regex facts(R"(^ *[0-9]+ +\S+ +([0-9]+) +([0-9]+) +[0-9.]+ +([0-9]{2})-([0-9]{2})-([0-9]{2}) ([0-9:]{8}))");
    std::vector<std::string> lines = lines_of(command_output("arj v '" + path + "'"));
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        std::smatch name;
        std::smatch f;
        if (std::regex_match(lines[i], name, numbered) && std::regex_search(lines[i + 1], f, facts)) {
            // Two digits below 80 belong to the 2000s: 89 gives 1989 and 05 gives 2005.
            int yy = std::stoi(f[3]);
            std::string year = std::to_string(yy < 80 ? 2000 + yy : 1900 + yy);
            listed.push_back({name[1], std::stoll(f[1]), std::stoll(f[2]),
                              year + "-" + f[4].str() + "-" + f[5].str() + " " + f[6].str()});
        }
    }
    return listed;
}

TEST_F(ArjReader, ListsWhatArjItselfLists)
{
    for (std::string path : {reference("sample.arj"), new_kind_extra("garbled.arj"), new_kind_extra("volume.arj"),
                             new_kind_extra("dirs.arj")}) {
        std::vector<ArjListed> listed = arj_v(path);
        RecordingSink sink;
        EXPECT_EQ(read_path(path, sink), ReadEnd::complete) << path;
        // Without this, an arj that printed nothing usable would agree with a reader that found
        // nothing.
        ASSERT_FALSE(listed.empty()) << path;
        ASSERT_EQ(sink.members.size(), listed.size()) << path;
        for (size_t i = 0; i < listed.size(); ++i) {
            const Member& m = sink.members[i];
            EXPECT_EQ(m.stored_name, listed[i].name) << path;
            EXPECT_EQ(m.size, listed[i].size) << path;
            EXPECT_EQ(m.packed_size, listed[i].packed) << path;
            EXPECT_EQ(dos_stamp(m.date, m.time), listed[i].stamp) << path;
        }
    }
}

TEST_F(ArjReader, PasswordAndVolumeFlagsOfTheInstalledArj)
{
    RecordingSink garbled;
    read_path(new_kind_extra("garbled.arj"), garbled);
    // Stops on a wrong list of names, since the next two lines index into the members.
    ASSERT_EQ(garbled.stored_names(), (std::vector<std::string>{"HELLO.TXT", "SECRET.TXT"}));
    EXPECT_FALSE(garbled.members[0].encrypted);
    EXPECT_TRUE(garbled.members[1].encrypted);

    RecordingSink volume;
    read_path(new_kind_extra("volume.arj"), volume);
    ASSERT_EQ(volume.stored_names(), (std::vector<std::string>{"HELLO.TXT", "NUMS.TXT"}));
    // HELLO.TXT fits whole into the first volume, and only the member that is cut by the volume's
    // end has the mark.
    EXPECT_FALSE(volume.members[0].continued);
    EXPECT_TRUE(volume.members[1].continued);
    // The next volumes: NUMS.TXT goes on in the second and ends in the third; in both it
    // began elsewhere.
    for (const char* part : {"volume.a01", "volume.a02"}) {
        RecordingSink next;
        EXPECT_EQ(read_path(new_kind_extra(part), next), ReadEnd::complete) << part;
        ASSERT_EQ(next.stored_names(), (std::vector<std::string>{"NUMS.TXT"})) << part;
        EXPECT_TRUE(next.members[0].continued) << part;
    }
}

// The directory and the label come first, so the reader has to step over both headers to reach the
// files. The two files have types 1 and 0, and both count as members.
TEST_F(ArjReader, DirectoriesAndLabelsAreNoMembers)
{
    ArjHeader dir{"DOCS"};
    dir.type = 3;
    ArjHeader label{"MYDISK"};
    label.type = 4;
    ArjHeader text{"DOCS/GUIDE.TXT", "Read the guide.\r\n"};
    text.type = 1;
    // The length is given because the data begins with a NUL.
    ArjHeader binary{"DATA.BIN", std::string("\0\1\2", 3)};
    RecordingSink sink;
    EXPECT_EQ(read_bytes(arj_archive({dir, label, text, binary}), sink), ReadEnd::complete);
    EXPECT_EQ(sink.stored_names(), (std::vector<std::string>{"DOCS/GUIDE.TXT", "DATA.BIN"}));
}

TEST_F(ArjReader, UnixStampsAreLocalTimeAndDosStampsStayAsTheyAre)
{
    ArjHeader unix_host{"UNIX.TXT", "u"};
    ArjHeader next_host{"NEXT.TXT", "n"};
    // Host 8 must be read like the default 2, with the stamp in seconds since 1970.
    next_host.host = 8;
    ArjHeader dos_host{"DOS.TXT", "d"};
    dos_host.host = 0;
    // A DOS stamp has the date in its upper 16 bits and the time in its lower 16.
    dos_host.stamp = uint32_t(DOS_DATE) << 16 | DOS_TIME;
    std::string bytes = arj_archive({unix_host, next_host, dos_host});
    // EST5 is five hours behind UTC with no summer time, so 13:19:38 becomes 08:19:38 for the two
    // stamps in seconds. The DOS stamp names no zone and must not move.
    use_time_zone("EST5");
    RecordingSink sink;
    read_bytes(bytes, sink);
    ASSERT_EQ(sink.members.size(), 3u);
    EXPECT_EQ(dos_stamp(sink.members[0].date, sink.members[0].time), "1989-09-25 08:19:38");
    EXPECT_EQ(dos_stamp(sink.members[1].date, sink.members[1].time), "1989-09-25 08:19:38");
    EXPECT_EQ(dos_stamp(sink.members[2].date, sink.members[2].time), "1989-09-25 13:19:38");
}

TEST_F(ArjReader, MethodsFromTheTableAndLongerFixedParts)
{
    std::vector<ArjHeader> members;
    // Indexed by method number; 5 lies one past the table and must give "Unknown".
    const char* expected[] = {"Stored", "Method1", "Method2", "Method3", "Method4", "Unknown"};
    for (uint8_t method = 0; method < 6; ++method) {
        ArjHeader m{"M" + std::to_string(method) + ".TXT", "data"};
        m.method = method;
        // Alternates the two lengths, so the reader finds the name only if it goes by the header's
        // first byte.
        m.first = method % 2 ? 46 : 30;
        m.comment = "a comment";
        // Placed in the middle, because a wrong step over this extended header would lose M3 and
        // the members after it.
        if (method == 2)
            m.ext = "extended header";
        members.push_back(m);
    }
    RecordingSink sink;
    EXPECT_EQ(read_bytes(arj_archive(members), sink), ReadEnd::complete);
    ASSERT_EQ(sink.members.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sink.members[i].stored_name, "M" + std::to_string(i) + ".TXT");
        EXPECT_STREQ(sink.members[i].method.c_str(), expected[i]);
    }
}

TEST_F(ArjReader, HostileNamesAreKeptAsStoredAndShownWithoutControlBytes)
{
    // Longer than MEMBER_NAME_MAX, at which the stored name must be cut.
    std::string long_name(300, 'n');
    std::vector<ArjHeader> members = {{"../x", "1"}, {"/etc/passwd", "2"}, {"A\x1b[2JB.TXT", "3"}, {long_name, "4"}};
    RecordingSink sink;
    EXPECT_EQ(read_bytes(arj_archive(members), sink), ReadEnd::complete);
    ASSERT_EQ(sink.members.size(), 4u);
    EXPECT_EQ(sink.members[0].stored_name, "../x");
    EXPECT_EQ(sink.members[1].stored_name, "/etc/passwd");
    EXPECT_EQ(sink.members[2].stored_name, "A\x1b[2JB.TXT");
    // The stored name keeps its ESC byte. In the shown one it is a '?', and the letters after the
    // first are lower case.
    EXPECT_EQ(sink.members[2].shown_name, "A?[2jb.txt");
    EXPECT_EQ(sink.members[3].stored_name, std::string(MEMBER_NAME_MAX, 'n'));
}

TEST_F(ArjReader, TheSinkStopsTheReading)
{
    // This sink lets the reading stop after two members of the five; the second is still recorded,
    // and the end is told apart from a complete one.
    RecordingSink sink(2);
    EXPECT_EQ(read_path(reference("sample.arj"), sink), ReadEnd::stopped);
    EXPECT_EQ(sink.members.size(), 2u);
}

// Where each header of an archive built by arj_archive begins, the end marker last.
std::vector<size_t> header_starts(const std::string& bytes)
{
    std::vector<size_t> starts;
    size_t at = 0;
    bool main = true;
    while (at + 4 <= bytes.size()) {
        starts.push_back(at);
        // The size is stored low byte first, behind the two bytes of the marker. Zero means the
        // end marker, whose start is already noted.
        size_t basic = uint8_t(bytes[at + 2]) | uint8_t(bytes[at + 3]) << 8;
        if (basic == 0)
            break;
        // The packed size is 12 bytes into the basic header, which begins 4 bytes after the
        // marker's start. Two of its four bytes are enough for the short data used here.
        size_t packed = main ? 0 : uint32_t(uint8_t(bytes[at + 16]) | uint8_t(bytes[at + 17]) << 8);
        size_t ext = uint8_t(bytes[at + 8 + basic]) | uint8_t(bytes[at + 9 + basic]) << 8;
        // The 8 are marker, size and CRC, and the 2 are the size of the extended header. An
        // extended header adds its bytes, a CRC of 4 and another size of 2. FIRST.TXT with 12
        // bytes of data takes 8 + 41 + 2 + 12 = 63. Only one extended header is stepped over,
        // which is as many as arj_header writes.
        at += 8 + basic + 2 + (ext ? ext + 4 + 2 : 0) + packed;
        main = false;
    }
    return starts;
}

TEST_F(ArjReader, CutAnywhereBeforeTheEndMarkerIsInvalidAfterTheWholeMembers)
{
    ArjHeader second{"SECOND.TXT", "second member"};
    second.ext = "ext";
    std::string whole = arj_archive({{"FIRST.TXT", "first member"}, second, {"THIRD.TXT", "third"}});
    std::vector<size_t> starts = header_starts(whole);
    ASSERT_EQ(starts.size(), 5u);   // main header, three members, end marker
    const std::vector<std::string> names = {"FIRST.TXT", "SECOND.TXT", "THIRD.TXT"};
    // Runs up to one byte short of the whole, so even an end marker without its last byte counts
    // as invalid.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        RecordingSink sink;
        EXPECT_EQ(read_bytes(whole.substr(0, cut), sink), ReadEnd::invalid) << "cut at " << cut;
        // A member shows once its header is whole; its data may still be cut short.
        size_t whole_headers = 0;
        for (size_t k = 1; k + 1 < starts.size(); ++k) {
            // The lengths of "first member", "second member" and "third"; they must change with
            // the texts above.
            size_t data = k == 1 ? 12 : k == 2 ? 13 : 5;
            // A header ends where the next one starts, less its own data. The main header takes 50
            // bytes and FIRST.TXT 63, so the second member starts at 113 and FIRST.TXT is listed
            // from a cut at 113 - 12 = 101 on.
            if (cut >= starts[k + 1] - data)
                whole_headers = k;
        }
        EXPECT_EQ(sink.stored_names(), std::vector<std::string>(names.begin(), names.begin() + long(whole_headers)))
            << "cut at " << cut;
    }
    RecordingSink sink;
    EXPECT_EQ(read_bytes(whole, sink), ReadEnd::complete);
}

struct Hostile {
    const char* what;
    std::string bytes;
    // Names that must have reached the sink before the end; an invalid end does not take them
    // back.
    std::vector<std::string> listed;
    ReadEnd end;
};

// Leaves the CRC as it was, so a changed byte in the basic header no longer agrees with it.
std::string with_byte(std::string s, size_t at, uint8_t value)
{
    s[at] = char(value);
    return s;
}

// A header with one byte of its basic header changed and the CRC made right again.
std::string with_sound_byte(std::string h, size_t at, uint8_t value)
{
    // The position counts from the marker, so 4 is the first byte of the basic header. It should
    // lie inside that header, because the CRC written below covers nothing else.
    h[at] = char(value);
    size_t basic = uint8_t(h[2]) | uint8_t(h[3]) << 8;
    put_u32(h, 4 + basic, crc32_of(h.substr(4, basic)));
    return h;
}

TEST_F(ArjReader, DamagedHeadersEndTheListAsInvalid)
{
    const std::string main = arj_main();
    const std::string first = arj_header({"FIRST.TXT", "first member"});
    const std::string second = arj_header({"SECOND.TXT", "second"});
    // The last two bytes of main are the zero extended size, so main[m - 3] is the last byte of
    // its CRC.
    const size_t m = main.size();
    ArjHeader huge{"HUGE.TXT", "tiny"};
    huge.size = 0xFFFFFFFF;
    ArjHeader past_end{"PAST.TXT", "x"};
    // Almost 2 GB declared for one byte of data. The header is sound, so the member is listed, and
    // the reading fails at the next header.
    past_end.packed = 0x7FFFFFF0;
    ArjHeader unnamed{"", ""};
    std::string no_nul = arj_header({"NONUL.TXT", ""});
    {
        // The name runs to the end of the basic header: drop both NULs, size and CRC made right.
        size_t basic = 30 + 9 + 2;
        // Starts behind marker and size and takes 41 - 2 = 39 bytes, which is the fixed part and
        // the name without either NUL.
        std::string body = no_nul.substr(4, basic - 2);
        no_nul = "\x60\xEA" + u16(uint16_t(body.size())) + body + u32(crc32_of(body)) + u16(0);
    }
    std::string ext_loop = arj_header({"EXT.TXT", ""});
    // Takes off the zero that would end the extended headers, so that twenty more can follow. Each
    // has a right CRC and a zero closes the row, so it is their number alone that must be refused.
    ext_loop = ext_loop.substr(0, ext_loop.size() - 2);
    for (int i = 0; i < 20; ++i)
        ext_loop += u16(1) + "e" + u32(crc32_of("e"));
    ext_loop += u16(0);
    std::string ext_past = arj_header({"EXTPAST.TXT", ""});
    // Declares 0xFFF0, or 65520, bytes where only five follow.
    ext_past = ext_past.substr(0, ext_past.size() - 2) + u16(0xFFF0) + "short";

    // The two fixed-part cases change byte 4, which gives that part's length: 200 is more than the
    // 41 bytes of the basic header, and 10 is less than 30. Their CRC is right again, so the
    // length itself must be refused. A sound FIRST.TXT in front of the damage is still expected in
    // the list.
    const Hostile cases[] = {
        {"not ARJ at all", "PK\3\4 this is a zip", {}, ReadEnd::invalid},
        {"main header CRC wrong", with_byte(main, m - 3, uint8_t(main[m - 3] ^ 1)) + first + ARJ_END, {}, ReadEnd::invalid},
        {"member header CRC wrong", main + first + with_byte(second, 20, 'X') + ARJ_END, {"FIRST.TXT"}, ReadEnd::invalid},
        {"basic size past the 2600 ARJ allows", main + first + "\x60\xEA" + u16(3000) + std::string(3100, 'z'),
         {"FIRST.TXT"}, ReadEnd::invalid},
        {"basic size past the end of the file", main + first + "\x60\xEA" + u16(2000) + "short", {"FIRST.TXT"},
         ReadEnd::invalid},
        {"fixed part longer than the basic header", main + with_sound_byte(first, 4, 200), {}, ReadEnd::invalid},
        {"fixed part shorter than ARJ writes", main + with_sound_byte(first, 4, 10), {}, ReadEnd::invalid},
        {"name without its NUL", main + first + no_nul + ARJ_END, {"FIRST.TXT"}, ReadEnd::invalid},
        {"extended headers without end", main + first + ext_loop + ARJ_END, {"FIRST.TXT"}, ReadEnd::invalid},
        {"extended header past the end", main + first + ext_past, {"FIRST.TXT"}, ReadEnd::invalid},
        {"packed size past the end: the member, then no header", main + first + arj_header(past_end) + ARJ_END,
         {"FIRST.TXT", "PAST.TXT"}, ReadEnd::invalid},
        {"no end marker", main + first + second, {"FIRST.TXT", "SECOND.TXT"}, ReadEnd::invalid},
        {"something else where a header belongs", main + first + "garbage!" + ARJ_END, {"FIRST.TXT"}, ReadEnd::invalid},
        {"huge declared size", main + arj_header(huge) + ARJ_END, {"HUGE.TXT"}, ReadEnd::complete},
        {"an empty name", main + arj_header(unnamed) + ARJ_END, {""}, ReadEnd::complete},
    };
    for (const Hostile& c : cases) {
        RecordingSink sink;
        EXPECT_EQ(read_bytes(c.bytes, sink), c.end) << c.what;
        EXPECT_EQ(sink.stored_names(), c.listed) << c.what;
    }
    RecordingSink sink;
    // Read once more because the loop compares names only, and the size matters here.
    read_bytes(main + arj_header(huge) + ARJ_END, sink);
    ASSERT_EQ(sink.members.size(), 1u);
    EXPECT_EQ(sink.members[0].size, -1);   // a 32-bit field, taken as the signed value
}

TEST_F(ArjReader, Signature)
{
    std::string sample = file_bytes(reference("sample.arj"));
    // Only as many bytes as the reader asks for, so the test sees a head and not the whole file.
    std::string head = sample.substr(0, ARJ_READER.head_bytes);
    std::string main = arj_main();
    struct Case {
        const char* what;
        std::string head;
        bool arj;
    };
    // The 12-byte head holds marker, size and eight bytes of the basic header. The type at byte 10
    // is among them and can still be checked. That type also decides the case of a file header put
    // first, which has 0 where the main header has 2.
    const Case cases[] = {
        {"arj's own archive", head, true},
        {"a main header built here", main + ARJ_END, true},
        {"the first bytes only: the CRC is not there to check", main.substr(0, 12), true},
        {"main header CRC wrong", with_byte(main, main.size() - 3, uint8_t(main[main.size() - 3] ^ 0x40)), false},
        {"a file header first", arj_header({"A.TXT", "a"}), false},
        {"the end marker alone", ARJ_END, false},
        {"a ZIP", file_bytes(reference("sample.zip")).substr(0, 64), false},
        {"too short", "\x60\xEA", false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        // A view of c.head and not a copy, with the characters taken as unsigned bytes.
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size());
        ArchiveStart start;
        EXPECT_EQ(ARJ_READER.signature(bytes, 11, start), c.arj) << c.what;
    }
}

}  // namespace
