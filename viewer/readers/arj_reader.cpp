// ARJ catalogue: the main header, then one file header after the other, each followed by
// its extended headers and the member data, up to the header of basic size 0.

#include "platform/clock.h"
#include "platform/le_bytes.h"
#include "viewer/readers/crc32.h"
#include "viewer/readers/readers.h"

#include <array>
#include <ctime>

namespace kestrova {
namespace {

// Main header and file header share one layout, little-endian:
//
//   0       2       4      5     6     7    8      9      10    11    12      16      20      24    28     30
//   +-------+-------+------+-----+-----+----+------+------+-----+-----+-------+-------+-------+-----+------+------+
//   | 60 EA | bsize | first| ver | min | os | flags|method| type| rsv | time  | packed| size  | crc | fpos | mode |
//   +-------+-------+------+-----+-----+----+------+------+-----+-----+-------+-------+-------+-----+------+------+
//
//   30       32      33     4 + first         4 + bsize
//   +-------+-------+------+-------+----------+---------+--------+
//   | chap1 | chap2 | extra| name 0| comment 0| crc32(4)| ext ...|
//   +-------+-------+------+-------+----------+---------+--------+
//
// The basic header runs from "first" for bsize bytes; its CRC-32 follows it. "first" counts
// the fixed part and its extra data (later ARJ versions keep more there), the name and the
// comment come after it, each ended by a NUL. Then extended headers: a 2-byte size and, when
// it is not 0, that many bytes and their CRC-32; a size of 0 ends them. A basic size of 0 is
// the end of the archive. The main header holds no member: its times are the archive's.
//
// The time field is MS-DOS time and date, except that ARJ for UNIX and NeXT (host 2 and 8)
// writes seconds since 1970 there.
constexpr size_t H_ID = 0;
constexpr size_t H_BASIC_SIZE = 2;
constexpr size_t H_FIRST_SIZE = 4;
constexpr size_t H_HOST_OS = 7;
constexpr size_t H_FLAGS = 8;
constexpr size_t H_METHOD = 9;
constexpr size_t H_FILE_TYPE = 10;
constexpr size_t H_TIME = 12;
constexpr size_t H_PACKED = 16;
constexpr size_t H_SIZE = 20;
constexpr size_t H_CRC = 24;
constexpr size_t ID_AND_SIZE = 4;
constexpr size_t FIRST_MIN = 30;
constexpr size_t BASIC_MAX = 2600;
constexpr size_t CRC_LEN = 4;
constexpr size_t EXT_SIZE_LEN = 2;
constexpr uint16_t HEADER_ID = 0xEA60;
// ARJ writes no extended headers today; a longer chain than this is not a header.
constexpr int EXT_MAX_HEADERS = 16;

constexpr uint8_t FLAG_GARBLED = 0x01;      // the data is encrypted with a password
constexpr uint8_t FLAG_VOLUME = 0x04;       // the member goes on in the next volume
constexpr uint8_t FLAG_EXTFILE = 0x08;      // the member began in the previous volume

constexpr uint8_t TYPE_BINARY = 0;
constexpr uint8_t TYPE_TEXT = 1;
constexpr uint8_t TYPE_MAIN = 2;

constexpr uint8_t HOST_UNIX = 2;
constexpr uint8_t HOST_NEXT = 8;

constexpr const char* ARJ_METHOD_NAMES[] = {"Stored", "Method1", "Method2", "Method3", "Method4"};
constexpr size_t ARJ_METHODS = sizeof ARJ_METHOD_NAMES / sizeof ARJ_METHOD_NAMES[0];

const char* method_name(uint8_t method) { return method < ARJ_METHODS ? ARJ_METHOD_NAMES[method] : "Unknown"; }

// Room for the longest basic header with its id, size and CRC.
constexpr size_t HEADER_ROOM = ID_AND_SIZE + BASIC_MAX + CRC_LEN;

// What a sound basic header says about itself: its size and where its name ends.
bool basic_header_sound(const uint8_t* h, size_t basic_size)
{
    size_t first = h[H_FIRST_SIZE];
    if (get_u16le(h + H_ID) != HEADER_ID || basic_size > BASIC_MAX || first < FIRST_MIN || first > basic_size)
        return false;
    return get_u32le(h + ID_AND_SIZE + basic_size) == crc32_of(h + ID_AND_SIZE, basic_size);
}

// The name field: from the end of the fixed part to its NUL, which must lie inside the
// basic header.
std::span<const uint8_t> name_field(const uint8_t* h, size_t basic_size, bool& ended)
{
    const uint8_t* at = h + ID_AND_SIZE + h[H_FIRST_SIZE];
    const uint8_t* end = h + ID_AND_SIZE + basic_size;
    size_t n = 0;
    while (at + n < end && at[n] != 0)
        ++n;
    ended = at + n < end;
    return {at, n};
}

enum class Header { sound, end_of_archive, damaged };

// Read the header at the current position into h, with its extended headers stepped
// over; the position is left at the member data.
Header read_header(platform::InputFile& file, int64_t file_size, uint8_t* h, size_t& basic_size)
{
    Header result = Header::damaged;
    if (file.read(h, ID_AND_SIZE) == ID_AND_SIZE && get_u16le(h + H_ID) == HEADER_ID) {
        basic_size = get_u16le(h + H_BASIC_SIZE);
        if (basic_size == 0)
            return Header::end_of_archive;
        size_t rest = basic_size + CRC_LEN;
        if (basic_size <= BASIC_MAX && int64_t(rest) <= file_size - file.tell() &&
            file.read(h + ID_AND_SIZE, rest) == rest && basic_header_sound(h, basic_size)) {
            uint8_t size_field[EXT_SIZE_LEN];
            for (int n = 0; n <= EXT_MAX_HEADERS && file.read(size_field, EXT_SIZE_LEN) == EXT_SIZE_LEN; ++n) {
                int64_t ext_size = get_u16le(size_field);
                if (ext_size == 0) {
                    result = Header::sound;
                    break;
                }
                if (ext_size + int64_t(CRC_LEN) > file_size - file.tell())
                    break;
                file.skip(ext_size + int64_t(CRC_LEN));
            }
        }
    }
    return result;
}

// The bytes arj_signature needs to check the whole main header; a shorter file gives fewer.
constexpr size_t SIGNATURE_BYTES = HEADER_ROOM;

// Whether the first bytes of a file are an ARJ main header: the header id, a basic header
// size ARJ allows, the main header's file type and, when head holds it all, its CRC-32.
bool arj_signature(std::span<const uint8_t> head, int8_t, ArchiveStart&)
{
    if (head.size() < H_FILE_TYPE + 1 || get_u16le(head.data() + H_ID) != HEADER_ID)
        return false;
    size_t basic_size = get_u16le(head.data() + H_BASIC_SIZE);
    if (basic_size < FIRST_MIN || basic_size > BASIC_MAX || head[H_FIRST_SIZE] < FIRST_MIN ||
        head[H_FIRST_SIZE] > basic_size || head[H_FILE_TYPE] != TYPE_MAIN)
        return false;
    return head.size() < ID_AND_SIZE + basic_size + CRC_LEN || basic_header_sound(head.data(), basic_size);
}

// Every file header from the start of the file, after the main header: binary and text
// files are members; directories, volume and chapter labels are not. Sizes, MS-DOS date and
// time (converted from the seconds that ARJ for UNIX writes), CRC-32 and method as the
// headers give them. invalid: a header that is cut short, fails its CRC or is not a header.
ReadEnd read_arj_catalogue(platform::InputFile& file, MemberSink& sink)
{
    int64_t file_size = file.size();
    uint8_t h[HEADER_ROOM];
    size_t basic_size = 0;
    if (read_header(file, file_size, h, basic_size) != Header::sound || h[H_FILE_TYPE] != TYPE_MAIN)
        return ReadEnd::invalid;

    ReadEnd end = ReadEnd::complete;
    for (;;) {
        Header header = read_header(file, file_size, h, basic_size);
        if (header != Header::sound) {
            end = header == Header::end_of_archive ? ReadEnd::complete : ReadEnd::invalid;
            break;
        }
        bool name_ended = false;
        std::span<const uint8_t> name = name_field(h, basic_size, name_ended);
        if (!name_ended) {
            end = ReadEnd::invalid;
            break;
        }
        // Data cut short by the end of the file shows at the next header.
        file.skip(int64_t(get_u32le(h + H_PACKED)));

        uint8_t type = h[H_FILE_TYPE];
        if (type != TYPE_BINARY && type != TYPE_TEXT)
            continue;
        Member m;
        set_member_names(m, name, NameCase::capitalised, NameCase::capitalised);
        m.size = get_i32le(h + H_SIZE);
        m.packed_size = get_i32le(h + H_PACKED);
        uint32_t stamp = get_u32le(h + H_TIME);
        if (h[H_HOST_OS] == HOST_UNIX || h[H_HOST_OS] == HOST_NEXT) {
            seconds_to_dos(int64_t(stamp), m.date, m.time);
        } else {
            m.time = uint16_t(stamp);
            m.date = uint16_t(stamp >> 16);
        }
        m.crc = get_u32le(h + H_CRC);
        m.method = method_name(h[H_METHOD]);
        m.encrypted = (h[H_FLAGS] & FLAG_GARBLED) != 0;
        m.continued = (h[H_FLAGS] & (FLAG_VOLUME | FLAG_EXTFILE)) != 0;
        if (!sink.take(std::move(m))) {
            end = ReadEnd::stopped;
            break;
        }
    }
    return end;
}

}  // namespace

const ArchiveReader ARJ_READER{ArchiveFormat::arj, SIGNATURE_BYTES, arj_signature, read_arj_catalogue, nullptr};

}  // namespace kestrova
