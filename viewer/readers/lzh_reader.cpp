// LZH catalogue: the member headers from the current position (the start of the file, or
// the archive inside a self-extracting LHarc program). LHarc writes level-0 headers; later
// LHA programs write level 1 or 2, whose names and sizes sit elsewhere.

#include "platform/clock.h"
#include "platform/le_bytes.h"
#include "viewer/readers/readers.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace kestrova {
namespace {

// Level-0 and level-1 header, little-endian:
//
//   0     1     2        7        11       15     17     19     20      21    22         22+n
//   +-----+-----+--------+--------+--------+------+------+------+-------+-----+----------+-----+
//   |hsize| sum | method | packed | size   | time | date | attr | level |  n  | name (n) | crc |
//   +-----+-----+--------+--------+--------+------+------+------+-------+-----+----------+-----+
//
// Level 0: the member data follows the CRC, so the header is 24 + n bytes. Level 1 goes on
// with an OS byte and the size of the first extended header; the base header then covers
// hsize + 2 bytes, and its packed size counts the extended headers as well as the data.
//
// Level-2 header:
//
//   0        2        7        11       15       19    20      21    23   24        26
//   +--------+--------+--------+--------+--------+-----+-------+-----+----+---------+------
//   | hsize  | method | packed | size   | mtime  | rsv | level | crc | os | ext size| extended headers
//   +--------+--------+--------+--------+--------+-----+-------+-----+----+---------+------
//
// hsize (16 bits) covers the whole header; mtime is in seconds since 1970.
//
// Extended header: | type (1) | data | size of the next one (2) |, its own size counting all
// three parts. Type 1 holds the file name, type 2 the directory with 0xFF between parts.
constexpr size_t H_SIZE_BYTE = 0;
constexpr size_t H_METHOD = 2;
constexpr size_t METHOD_LEN = 5;
constexpr size_t H_PACKED = 7;
constexpr size_t H_SIZE = 11;
constexpr size_t H_TIME = 15;
constexpr size_t H_DATE = 17;
constexpr size_t H_LEVEL = 20;
constexpr size_t H_NAME_LEN = 21;
constexpr size_t H_NAME = 22;
constexpr size_t FIXED_PART = 22;
constexpr size_t CRC_LEN = 2;
constexpr size_t LEVEL1_TAIL = 3;     // OS byte and the first extended header's size
constexpr size_t LEVEL1_MIN_HSIZE = 25;
static_assert(LEVEL1_MIN_HSIZE + 2 == H_NAME + CRC_LEN + LEVEL1_TAIL);

constexpr size_t H2_HEADER_SIZE = 0;
constexpr size_t H2_MTIME = 15;
constexpr size_t H2_CRC = 21;
constexpr size_t H2_FIRST_EXT_SIZE = 24;
constexpr size_t H2_MIN_SIZE = 26;

constexpr uint8_t EXT_FILE_NAME = 1;
constexpr uint8_t EXT_DIRECTORY = 2;
constexpr size_t EXT_MIN_SIZE = 3;
// Real archives carry a handful of extended headers; a longer chain is not followed.
constexpr int EXT_MAX_HEADERS = 64;
constexpr uint8_t LHA_PATH_SEPARATOR = 0xFF;

// What the rest of a header gives beyond its fixed part.
struct MemberFacts {
    uint8_t raw_name[MEMBER_NAME_MAX + CRC_LEN];   // the name, then the CRC that follows it
    size_t name_len = 0;
    uint8_t dir[MEMBER_NAME_MAX];
    size_t dir_len = 0;
    bool has_ext_name = false;
    uint8_t ext_name[MEMBER_NAME_MAX];
    size_t ext_name_len = 0;
    uint16_t crc = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    int64_t packed = 0;     // data bytes only
    int64_t next_at = 0;    // where the next header begins
};

enum class HeaderRead { member, list_end };

// Room for the longest header and the longest extended header (16-bit sizes).
uint8_t g_header[0xFFFF];

// One extended header, its type byte first and its size counting type, data and the size
// field of the next one: keep the name and the directory.
void take_extended(const uint8_t* ext, size_t ext_size, MemberFacts& m)
{
    size_t kept = std::min(ext_size - EXT_MIN_SIZE, MEMBER_NAME_MAX);
    if (ext[0] == EXT_FILE_NAME) {
        std::memcpy(m.ext_name, ext + 1, kept);
        m.ext_name_len = kept;
        m.has_ext_name = true;
    } else if (ext[0] == EXT_DIRECTORY) {
        std::memcpy(m.dir, ext + 1, kept);
        m.dir_len = kept;
    }
}

size_t next_ext_size(const uint8_t* ext, size_t ext_size) { return get_u16le(ext + ext_size - 2); }

// Level 2: the extended headers inside the header, read whole into g_header.
void walk_extended_in_header(size_t hsize, MemberFacts& m)
{
    size_t at = H2_FIRST_EXT_SIZE + 2;
    size_t ext_size = get_u16le(g_header + H2_FIRST_EXT_SIZE);
    for (int n = 0; n < EXT_MAX_HEADERS && ext_size >= EXT_MIN_SIZE && at + ext_size <= hsize; ++n) {
        take_extended(g_header + at, ext_size, m);
        at += ext_size;
        ext_size = next_ext_size(g_header + at - ext_size, ext_size);
    }
}

// Level 1: the extended headers that follow the base header, each read from the file in
// turn, none reaching past limit. Returns the bytes they cover.
int64_t walk_extended_in_file(platform::InputFile& file, int64_t at, size_t ext_size, int64_t limit, MemberFacts& m)
{
    int64_t covered = 0;
    for (int n = 0; n < EXT_MAX_HEADERS && ext_size >= EXT_MIN_SIZE && at + int64_t(ext_size) <= limit &&
                    file.seek_to(at) && file.read(g_header, ext_size) == ext_size;
         ++n) {
        take_extended(g_header, ext_size, m);
        covered += int64_t(ext_size);
        at += int64_t(ext_size);
        ext_size = next_ext_size(g_header, ext_size);
    }
    return covered;
}

// Levels 0 and 1, and any level the reader does not know, which it reads as level 0.
HeaderRead read_base_header(platform::InputFile& file, const uint8_t* h, int64_t header_at, int64_t file_size,
                            MemberFacts& m)
{
    HeaderRead result = HeaderRead::list_end;
    size_t n = h[H_NAME_LEN];
    uint32_t packed_field = get_u32le(h + H_PACKED);
    m.date = get_u16le(h + H_DATE);
    m.time = get_u16le(h + H_TIME);
    if (int64_t(n + CRC_LEN) <= file_size - file.tell() && file.read(m.raw_name, n + CRC_LEN) == n + CRC_LEN) {
        m.name_len = n;
        m.crc = get_u16le(m.raw_name + n);
        int64_t base_end = header_at + int64_t(H_NAME + n + CRC_LEN);
        if (h[H_LEVEL] == 1) {
            uint8_t first_size[2];
            size_t hsize = std::max<size_t>(h[H_SIZE_BYTE], LEVEL1_MIN_HSIZE + n);
            base_end = header_at + int64_t(hsize) + 2;
            int64_t limit = std::min(file_size, base_end + int64_t(packed_field));
            int64_t ext = 0;
            if (file.seek_to(base_end - 2) && file.read(first_size, 2) == 2)
                ext = walk_extended_in_file(file, base_end, get_u16le(first_size), limit, m);
            m.packed = int64_t(packed_field) - ext;
        } else {
            m.packed = packed_field;
        }
        m.next_at = base_end + int64_t(packed_field);
        result = HeaderRead::member;
    }
    return result;
}

// Level 2: the whole header is read at once, its fixed part being in h already.
HeaderRead read_level2_header(platform::InputFile& file, const uint8_t* h, int64_t header_at, int64_t file_size,
                              MemberFacts& m)
{
    HeaderRead result = HeaderRead::list_end;
    size_t hsize = get_u16le(h + H2_HEADER_SIZE);
    if (hsize >= H2_MIN_SIZE && header_at + int64_t(hsize) <= file_size &&
        file.read(g_header + FIXED_PART, hsize - FIXED_PART) == hsize - FIXED_PART) {
        std::memcpy(g_header, h, FIXED_PART);
        m.crc = get_u16le(g_header + H2_CRC);
        seconds_to_dos(get_u32le(g_header + H2_MTIME), m.date, m.time);
        walk_extended_in_header(hsize, m);
        m.packed = get_u32le(g_header + H_PACKED);
        m.next_at = header_at + int64_t(hsize) + m.packed;
        // Without a name extended header the member has no name, which ends the list as a
        // zero name length does.
        if (m.has_ext_name && m.ext_name_len > 0)
            result = HeaderRead::member;
    }
    return result;
}

// The directory, as a path with '/', then the file name.
void compose_name(MemberFacts& m, Member& member)
{
    uint8_t joined[2 * MEMBER_NAME_MAX + 1];
    size_t n = 0;
    for (size_t i = 0; i < m.dir_len && m.dir[i] != 0; ++i)
        joined[n++] = m.dir[i] == LHA_PATH_SEPARATOR ? uint8_t('/') : m.dir[i];
    if (n > 0 && joined[n - 1] != '/')
        joined[n++] = '/';
    const uint8_t* base = m.has_ext_name ? m.ext_name : m.raw_name;
    size_t base_len = m.has_ext_name ? m.ext_name_len : m.name_len;
    for (size_t i = 0; i < base_len && n < sizeof joined; ++i)
        joined[n++] = base[i];
    set_member_names(member, {joined, n}, NameCase::capitalised, NameCase::capitalised);
}

// The method text is the stowage: up to its first NUL, control bytes shown as '?'.
std::string method_text(const uint8_t* field)
{
    std::string text;
    for (size_t i = 0; i < METHOD_LEN && field[i] != 0; ++i)
        text += (field[i] < 32 || field[i] == 127) ? '?' : char(field[i]);
    return text;
}

// A self-extracting LHarc program keeps its version text at a fixed place, and its LZH data
// at a fixed offset of that version; the data of a .exe program (code 9) begins 32 bytes
// later than that of the .com program (code 10) of the same version.
constexpr int8_t CODE_EXE = 9;
constexpr int8_t CODE_COM = 10;
constexpr size_t VERSION_AT_EXE = 50;
constexpr size_t VERSION_AT_COM = 18;
constexpr int64_t EXE_DATA_SHIFT = 32;

struct SfxVersion {
    char text[SFX_VERSION_LEN + 1];
    int64_t com_data_offset;
};
constexpr SfxVersion SFX_VERSIONS[] = {
    {" 1.00 ", 1290},
    {"1.12bS", 1260},
    {"1.13S ", 1263},
};

// One of the known versions at the place of the program kind of code.
bool lharc_sfx_signature(std::span<const uint8_t> head, int8_t code, ArchiveStart& found)
{
    if (code != CODE_EXE && code != CODE_COM)
        return false;
    size_t at = code == CODE_EXE ? VERSION_AT_EXE : VERSION_AT_COM;
    if (head.size() < at + SFX_VERSION_LEN)
        return false;
    for (const SfxVersion& version : SFX_VERSIONS) {
        if (std::memcmp(head.data() + at, version.text, SFX_VERSION_LEN) != 0)
            continue;
        std::memcpy(found.sfx_version, version.text, sizeof found.sfx_version);
        found.data_at = version.com_data_offset + (code == CODE_EXE ? EXE_DATA_SHIFT : 0);
        return true;
    }
    return false;
}

ReadEnd read_lzh_catalogue(platform::InputFile& file, MemberSink& sink)
{
    int64_t file_size = file.size();
    uint8_t h[FIXED_PART];
    MemberFacts m;
    for (;;) {
        int64_t header_at = file.tell();
        // The end of the file (the archive's closing zero byte included), a zero name
        // length or a method that is not -l?..- ends the list.
        if (file.read(h, FIXED_PART) != FIXED_PART || h[H_METHOD] != '-' || h[H_METHOD + 1] != 'l')
            return ReadEnd::complete;
        bool level2 = h[H_LEVEL] == 2;
        if (!level2 && h[H_NAME_LEN] == 0)
            return ReadEnd::complete;
        m = MemberFacts{};
        HeaderRead got = level2 ? read_level2_header(file, h, header_at, file_size, m)
                                : read_base_header(file, h, header_at, file_size, m);
        if (got == HeaderRead::list_end)
            return ReadEnd::complete;
        Member member;
        compose_name(m, member);
        member.size = get_i32le(h + H_SIZE);
        member.packed_size = int32_t(uint32_t(uint64_t(m.packed)));
        member.date = m.date;
        member.time = m.time;
        member.crc = m.crc;
        member.method = method_text(h + H_METHOD);
        if (!sink.take(std::move(member)))
            return ReadEnd::stopped;
        file.seek_to(m.next_at);
    }
}

}  // namespace

// Any file is read as LZH: one whose first bytes are no header lists no member.
const ArchiveReader LZH_READER{ArchiveFormat::lzh, 0, nullptr, read_lzh_catalogue, nullptr};
const ArchiveReader LHARC_SFX_READER{ArchiveFormat::lzh_self_extracting, VERSION_AT_EXE + SFX_VERSION_LEN,
                                     lharc_sfx_signature, read_lzh_catalogue, nullptr};

}  // namespace kestrova
