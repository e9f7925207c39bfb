// ARC and PAK catalogue: the member headers from the start of the file to the end marker.

#include "platform/le_bytes.h"
#include "viewer/readers/readers.h"

namespace kestrova {
namespace {

// Member header, little-endian; the member data (packed bytes) follows it directly:
//
//   0      1      2               15       19     21     23     25       29
//   +------+------+---------------+--------+------+------+------+--------+
//   | 0x1A |method| name, NUL end | packed | date | time | crc  | size   |
//   +------+------+---------------+--------+------+------+------+--------+
//
// Method 0 ends the archive, and then only the first two bytes are there. Every other
// method, 1 included, has the whole 29-byte header.
constexpr size_t H_MARKER = 0;
constexpr size_t H_METHOD = 1;
constexpr size_t H_NAME = 2;
constexpr size_t NAME_FIELD = 13;
constexpr size_t H_PACKED = 15;
constexpr size_t H_DATE = 19;
constexpr size_t H_TIME = 21;
constexpr size_t H_CRC = 23;
constexpr size_t H_SIZE = 25;
constexpr size_t HEADER_SIZE = 29;
constexpr size_t END_MARK_SIZE = 2;
static_assert(H_NAME + NAME_FIELD == H_PACKED);

constexpr uint8_t ARC_MARKER = 26;
constexpr uint8_t END_OF_ARCHIVE = 0;
// A name field that holds no NUL still gives at most 12 characters.
constexpr size_t NAME_CHARS = 12;

constexpr const char* ARC_STOWAGE_NAMES[] = {
    "EndofARC", "Packed_O", "Stored  ", "Packed  ", "Squeezed", "crunched",
    "crunched", "Crunched", "Crunched", "Squashed", "Crushed ",
};
constexpr size_t ARC_METHODS = sizeof ARC_STOWAGE_NAMES / sizeof ARC_STOWAGE_NAMES[0];
constexpr uint8_t PAK_DISTILLED = 11;

const char* stowage_name(uint8_t method)
{
    if (method < ARC_METHODS)
        return ARC_STOWAGE_NAMES[method];
    return method == PAK_DISTILLED ? "Distill" : "Unknown";
}

enum class Header { member, end_of_archive, damaged };

// A header that does not start with the marker, or that the file cuts short, is damaged.
Header read_header(platform::InputFile& file, uint8_t* h)
{
    Header result = Header::damaged;
    if (file.read(h, END_MARK_SIZE) == END_MARK_SIZE && h[H_MARKER] == ARC_MARKER) {
        if (h[H_METHOD] == END_OF_ARCHIVE)
            result = Header::end_of_archive;
        else if (file.read(h + END_MARK_SIZE, HEADER_SIZE - END_MARK_SIZE) == HEADER_SIZE - END_MARK_SIZE)
            result = Header::member;
    }
    return result;
}

// An ARC or PAK file begins with the marker.
bool arc_signature(std::span<const uint8_t> head, int8_t, ArchiveStart&)
{
    return !head.empty() && head[0] == ARC_MARKER;
}

ReadEnd read_arc_catalogue(platform::InputFile& file, MemberSink& sink)
{
    uint8_t h[HEADER_SIZE];
    for (;;) {
        Header header = read_header(file, h);
        if (header != Header::member)
            return header == Header::end_of_archive ? ReadEnd::complete : ReadEnd::invalid;
        Member m;
        set_member_names(m, {h + H_NAME, NAME_CHARS}, NameCase::capitalised, NameCase::lower);
        m.size = get_i32le(h + H_SIZE);
        // Data cut short by the end of the file shows at the next header.
        uint32_t packed = get_u32le(h + H_PACKED);
        file.skip(int64_t(packed));
        m.packed_size = int32_t(packed);
        m.date = get_u16le(h + H_DATE);
        m.time = get_u16le(h + H_TIME);
        m.crc = get_u16le(h + H_CRC);
        m.method = stowage_name(h[H_METHOD]);
        if (!sink.take(std::move(m)))
            return ReadEnd::stopped;
    }
}

}  // namespace

const ArchiveReader ARC_READER{ArchiveFormat::arc, 1, arc_signature, read_arc_catalogue, nullptr};

}  // namespace kestrova
