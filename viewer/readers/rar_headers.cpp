// RAR 4 and RAR 5 block headers.

#include "viewer/readers/rar_headers.h"

#include "platform/le_bytes.h"
#include "viewer/readers/member.h"

#include <algorithm>
#include <vector>

namespace kestrova {
namespace {

constexpr uint8_t RAR4_SIGNATURE[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr uint8_t RAR5_SIGNATURE[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
static_assert(sizeof RAR5_SIGNATURE == RAR_SIGNATURE_BYTES);

template <size_t N>
bool starts_with(std::span<const uint8_t> head, const uint8_t (&signature)[N])
{
    return head.size() >= N && std::equal(signature, signature + N, head.begin());
}

// libarchive says where the walk to an entry's header began: the start of the file for the
// first entry, else the end of the previous entry's data. Service blocks, comments and the
// main header may lie between; a walk longer than this finds no header.
constexpr int RAR_MAX_BLOCKS = 64;

constexpr const char* RAR_METHOD_NAMES[] = {"Stored", "Fastest", "Fast", "Normal", "Good", "Best"};
constexpr size_t RAR_METHODS = sizeof RAR_METHOD_NAMES / sizeof RAR_METHOD_NAMES[0];

const char* rar_method_name(uint64_t method) { return method < RAR_METHODS ? RAR_METHOD_NAMES[method] : "Unknown"; }

// RAR 4 block, little-endian; LONG_BLOCK adds data of ADD_SIZE bytes after the header. The
// 7-byte signature reads as a block of its own.
//
//   0      2      3       5      7          11       15    16      20      24    25     26     28     32
//   +------+------+-------+------+----------+--------+-----+-------+-------+-----+------+------+------+-----------+----
//   | crc  | type | flags | size | add size |        |     |       |       |     |      |      |      |           |
//   +------+------+-------+------+----------+--------+-----+-------+-------+-----+------+------+------+-----------+----
//   file header:                 | packed   | size   | os  | crc32 | ftime | ver |method| nlen | attr | high sizes| name
constexpr size_t R4_TYPE = 2;
constexpr size_t R4_FLAGS = 3;
constexpr size_t R4_SIZE = 5;
constexpr size_t R4_BLOCK_HEAD = 7;
constexpr size_t R4_ADD_SIZE = 7;
constexpr size_t R4_LONG_HEAD = 11;
constexpr size_t R4_PACKED = 7;
constexpr size_t R4_CRC = 16;
constexpr size_t R4_FTIME = 20;
constexpr size_t R4_METHOD = 25;
constexpr size_t R4_FILE_FIXED = 32;
constexpr size_t R4_HIGH_PACKED = 32;
constexpr size_t R4_FILE_HIGH = 40;
constexpr uint8_t R4_MAIN_HEAD = 0x73;
constexpr uint8_t R4_FILE_HEAD = 0x74;
constexpr uint16_t R4_MAIN_PASSWORD = 0x0080;   // every block header after the main one is encrypted
constexpr uint16_t R4_SPLIT_BEFORE = 0x0001;
constexpr uint16_t R4_SPLIT_AFTER = 0x0002;
constexpr uint16_t R4_PASSWORD = 0x0004;
constexpr uint16_t R4_LARGE = 0x0100;           // high halves of both sizes follow the fixed part
constexpr uint16_t R4_LONG_BLOCK = 0x8000;
constexpr uint8_t R4_METHOD_STORE = 0x30;

// RAR 5 block: CRC-32 (4), the header size (vint, from the type to the end of the extra
// area), then vints: type, flags, the extra area size (flag 0x0001), the data size (flag
// 0x0002), the fields of the type, the extra area; the data follows the header. A vint
// carries 7 bits a byte, low bits first, the top bit set on all but the last byte.
//
// File header fields: file flags, unpacked size, attributes, mtime (4, file flag 0x0002),
// data CRC-32 (4, file flag 0x0004), compression information (method in bits 7 to 9), host
// OS, name length, name. Extra area records: size (vint, from the type on), type, data.
constexpr size_t R5_CRC_LEN = 4;
constexpr size_t R5_VINT_MAX = 10;
// The format allows headers of up to 2 MB; a file header is read whole only up to this.
constexpr uint64_t R5_HEADER_ROOM = 1 << 16;
constexpr uint64_t R5_FILE = 2;
constexpr uint64_t R5_CRYPT = 4;
constexpr uint64_t R5_HAS_EXTRA = 0x0001;
constexpr uint64_t R5_HAS_DATA = 0x0002;
constexpr uint64_t R5_SPLIT_BEFORE = 0x0008;
constexpr uint64_t R5_SPLIT_AFTER = 0x0010;
constexpr uint64_t R5_FILE_TIME = 0x0002;
constexpr uint64_t R5_FILE_CRC = 0x0004;
constexpr uint64_t R5_EXTRA_CRYPT = 0x01;
constexpr unsigned R5_METHOD_SHIFT = 7;
constexpr uint64_t R5_METHOD_MASK = 7;

bool get_vint(const uint8_t*& p, const uint8_t* end, uint64_t& value)
{
    value = 0;
    for (unsigned shift = 0; p < end && shift < 7 * R5_VINT_MAX; shift += 7) {
        uint8_t b = *p++;
        if (shift < 64)
            value |= uint64_t(b & 0x7F) << shift;
        if ((b & 0x80) == 0)
            return true;
    }
    return false;
}

RarWalk walk_rar4(ArchiveBytes& file, int64_t at, RarFacts& facts)
{
    int64_t file_size = file.size();
    uint8_t h[R4_FILE_HIGH];
    for (int n = 0; n < RAR_MAX_BLOCKS && at < file_size; ++n) {
        if (!file.read_at(at, h, R4_BLOCK_HEAD))
            break;
        uint8_t type = h[R4_TYPE];
        uint16_t flags = get_u16le(h + R4_FLAGS);
        size_t size = get_u16le(h + R4_SIZE);
        if (size < R4_BLOCK_HEAD)
            break;
        if (type == R4_MAIN_HEAD && (flags & R4_MAIN_PASSWORD) != 0)
            return RarWalk::headers_encrypted;
        if (type == R4_FILE_HEAD) {
            bool large = (flags & R4_LARGE) != 0;
            size_t fixed = large ? R4_FILE_HIGH : R4_FILE_FIXED;
            if (size < fixed || !file.read_at(at, h, fixed))
                break;
            facts.packed = int64_t(get_u32le(h + R4_PACKED));
            if (large)
                facts.packed |= int64_t(get_u32le(h + R4_HIGH_PACKED) & 0x7FFFFFFF) << 32;
            facts.crc = get_u32le(h + R4_CRC);
            facts.dos_stamp = true;
            facts.time = get_u16le(h + R4_FTIME);
            facts.date = get_u16le(h + R4_FTIME + 2);
            facts.method = h[R4_METHOD] >= R4_METHOD_STORE ? rar_method_name(h[R4_METHOD] - R4_METHOD_STORE) : "Unknown";
            facts.encrypted = (flags & R4_PASSWORD) != 0;
            facts.continued = (flags & (R4_SPLIT_BEFORE | R4_SPLIT_AFTER)) != 0;
            return RarWalk::file_header;
        }
        int64_t data = 0;
        if ((flags & R4_LONG_BLOCK) != 0) {
            if (size < R4_LONG_HEAD || !file.read_at(at, h, R4_LONG_HEAD))
                break;
            data = get_u32le(h + R4_ADD_SIZE);
        }
        at += int64_t(size) + data;
    }
    return RarWalk::lost;
}

// The records of a RAR 5 extra area: is one of them a file encryption record?
bool rar5_crypt_record(const uint8_t* p, const uint8_t* end)
{
    while (p < end) {
        uint64_t size = 0;
        uint64_t type = 0;
        if (!get_vint(p, end, size) || size == 0 || size > uint64_t(end - p))
            break;
        const uint8_t* next = p + size;
        if (!get_vint(p, next, type))
            break;
        if (type == R5_EXTRA_CRYPT)
            return true;
        p = next;
    }
    return false;
}

// A RAR 5 file header, whole in h: its fields into facts.
bool take_rar5_file(const uint8_t* h, const uint8_t* end, uint64_t flags, uint64_t extra_size, uint64_t data_size,
                    RarFacts& facts)
{
    const uint8_t* p = h;
    uint64_t file_flags = 0;
    uint64_t unpacked = 0;
    uint64_t attributes = 0;
    uint64_t compression = 0;
    if (!get_vint(p, end, file_flags) || !get_vint(p, end, unpacked) || !get_vint(p, end, attributes))
        return false;
    if ((file_flags & R5_FILE_TIME) != 0) {
        if (end - p < 4)
            return false;
        seconds_to_dos(int64_t(get_u32le(p)), facts.date, facts.time);
        p += 4;
    }
    if ((file_flags & R5_FILE_CRC) != 0) {
        if (end - p < 4)
            return false;
        facts.crc = get_u32le(p);
        p += 4;
    }
    if (!get_vint(p, end, compression))
        return false;
    facts.method = rar_method_name((compression >> R5_METHOD_SHIFT) & R5_METHOD_MASK);
    facts.packed = int64_t(std::min<uint64_t>(data_size, INT64_MAX));
    facts.continued = (flags & (R5_SPLIT_BEFORE | R5_SPLIT_AFTER)) != 0;
    facts.encrypted = rar5_crypt_record(end - extra_size, end);
    return true;
}

RarWalk walk_rar5(ArchiveBytes& file, int64_t at, RarFacts& facts)
{
    int64_t file_size = file.size();
    uint8_t start[R5_CRC_LEN + R5_VINT_MAX];
    std::vector<uint8_t> header;
    if (file.read_at(at, start, sizeof RAR5_SIGNATURE) && std::equal(start, start + sizeof RAR5_SIGNATURE, RAR5_SIGNATURE))
        at += int64_t(sizeof RAR5_SIGNATURE);
    for (int n = 0; n < RAR_MAX_BLOCKS && at < file_size; ++n) {
        size_t got = size_t(std::min<int64_t>(int64_t(sizeof start), file_size - at));
        if (got <= R5_CRC_LEN || !file.read_at(at, start, got))
            break;
        const uint8_t* p = start + R5_CRC_LEN;
        uint64_t header_size = 0;
        if (!get_vint(p, start + got, header_size) || header_size == 0)
            break;
        int64_t header_at = at + (p - start);
        if (header_size > uint64_t(file_size - header_at))
            break;
        header.resize(size_t(std::min(header_size, R5_HEADER_ROOM)));
        if (!file.read_at(header_at, header.data(), header.size()))
            break;
        const uint8_t* q = header.data();
        const uint8_t* end = q + header.size();
        uint64_t type = 0;
        uint64_t flags = 0;
        uint64_t extra_size = 0;
        uint64_t data_size = 0;
        if (!get_vint(q, end, type) || !get_vint(q, end, flags))
            break;
        if ((flags & R5_HAS_EXTRA) != 0 && !get_vint(q, end, extra_size))
            break;
        if ((flags & R5_HAS_DATA) != 0 && !get_vint(q, end, data_size))
            break;
        if (type == R5_CRYPT)
            return RarWalk::headers_encrypted;
        if (type == R5_FILE) {
            if (header_size > R5_HEADER_ROOM || extra_size > uint64_t(end - q) || !take_rar5_file(q, end, flags, extra_size, data_size, facts))
                break;
            return RarWalk::file_header;
        }
        if (data_size > uint64_t(file_size - header_at) - header_size)
            break;
        at = header_at + int64_t(header_size) + int64_t(data_size);
    }
    return RarWalk::lost;
}

}  // namespace

RarVersion rar_version(std::span<const uint8_t> head)
{
    if (starts_with(head, RAR5_SIGNATURE))
        return RarVersion::rar5;
    return starts_with(head, RAR4_SIGNATURE) ? RarVersion::rar4 : RarVersion::none;
}

RarWalk walk_rar(ArchiveBytes& file, RarVersion version, int64_t at, RarFacts& facts)
{
    return version == RarVersion::rar5 ? walk_rar5(file, at, facts) : walk_rar4(file, at, facts);
}

}  // namespace kestrova
