// tar through libarchive, plain or in one gzip, bzip2 or xz stream. One stream holds every
// member, so no packed size is kept per member; the method shown is the stream's.

#include "viewer/readers/libarchive_reader.h"
#include "viewer/readers/readers.h"
#include "viewer/readers/stream_decoder.h"

#include <algorithm>

namespace kestrova {
namespace {

// tar header block: the checksum is the sum of the block's bytes with its own field taken
// as blanks, written in octal; old programs summed signed bytes.
//
//   0        100    108   116   124     136     148        156   157        257     263  512
//   +--------+------+-----+-----+-------+-------+----------+-----+----------+-------+----+--
//   | name   | mode | uid | gid | size  | mtime | checksum | type| linkname | magic | ...|
//   +--------+------+-----+-----+-------+-------+----------+-----+----------+-------+----+--
constexpr size_t TAR_BLOCK = 512;
constexpr size_t T_CHECKSUM = 148;
constexpr size_t T_CHECKSUM_LEN = 8;

bool tar_header_block(std::span<const uint8_t> head)
{
    if (head.size() < TAR_BLOCK)
        return false;
    unsigned long stored = 0;
    size_t i = 0;
    while (i < T_CHECKSUM_LEN && head[T_CHECKSUM + i] == ' ')
        ++i;
    size_t digits = 0;
    for (; i < T_CHECKSUM_LEN && head[T_CHECKSUM + i] >= '0' && head[T_CHECKSUM + i] <= '7'; ++i, ++digits)
        stored = stored * 8 + (head[T_CHECKSUM + i] - '0');
    if (digits == 0 || (i < T_CHECKSUM_LEN && head[T_CHECKSUM + i] != ' ' && head[T_CHECKSUM + i] != 0))
        return false;
    unsigned long sum = 0;
    long signed_sum = 0;
    for (size_t k = 0; k < TAR_BLOCK; ++k) {
        uint8_t b = (k >= T_CHECKSUM && k < T_CHECKSUM + T_CHECKSUM_LEN) ? uint8_t(' ') : head[k];
        sum += b;
        signed_sum += int8_t(b);
    }
    return stored == sum || long(stored) == signed_sum;
}

// A tar header block whose checksum is right, or the start of a gzip, bzip2 or xz stream
// (what the stream holds shows only when it is read).
bool tar_signature(std::span<const uint8_t> head, int8_t, ArchiveStart&)
{
    return tar_header_block(head) || stream_kind(head) != StreamKind::plain;
}

void enable_tar(const LibarchiveCalls& la, struct archive* a)
{
    la.archive_read_support_format_tar(a);
    la.archive_read_support_filter_gzip(a);
    la.archive_read_support_filter_bzip2(a);
    la.archive_read_support_filter_xz(a);
}

const char* stream_method(std::span<const uint8_t> head)
{
    switch (stream_kind(head)) {
    case StreamKind::plain: return "Stored";
    case StreamKind::gzip: return "GZip";
    case StreamKind::bzip2: return "BZip2";
    case StreamKind::xz: return "XZ";
    }
    return "Unknown";
}

// libarchive says whether the headers are encrypted (tar has no encryption of its own). The
// stream around the tar is decoded here.
constexpr LibarchiveFormat TAR{enable_tar, stream_method, nullptr, nullptr, true};

}  // namespace

const ArchiveReader TAR_READER{ArchiveFormat::tar, TAR_BLOCK, tar_signature, read_through_libarchive<TAR>, extract_through_libarchive<TAR>};

}  // namespace kestrova
