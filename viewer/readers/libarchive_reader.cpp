// RAR, 7-Zip and tar through libarchive. libarchive walks the entries and unpacks the data;
// for RAR the reader also looks at each file header itself, for what libarchive keeps to
// itself (method, CRC, packed size, volumes) or passes over (RAR 5 encryption).

#include "viewer/readers/libarchive_reader.h"

#include "platform/clock.h"
#include "platform/le_bytes.h"
#include "viewer/readers/libarchive_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace kestrova {
namespace {

// ---------------------------------------------------------------- signatures

constexpr uint8_t RAR4_SIGNATURE[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr uint8_t RAR5_SIGNATURE[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
constexpr uint8_t SEVEN_ZIP_SIGNATURE[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr uint8_t GZIP_SIGNATURE[] = {0x1F, 0x8B, 0x08};
constexpr uint8_t BZIP2_SIGNATURE[] = {'B', 'Z', 'h'};
constexpr uint8_t XZ_SIGNATURE[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};

template <size_t N>
bool starts_with(std::span<const uint8_t> head, const uint8_t (&signature)[N])
{
    return head.size() >= N && std::equal(signature, signature + N, head.begin());
}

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

// ---------------------------------------------------------------- the file behind libarchive

// libarchive reads the archive through these, at a position of its own, so that the RAR
// headers can be read from the same file between two of its calls.
struct Source {
    Source(platform::InputFile& f, const StopAsked& stop) : file(f), size(f.size()), stop_asked(stop) {}
    platform::InputFile& file;
    int64_t size;
    int64_t at = 0;
    const StopAsked& stop_asked;
    bool stopped = false;
    uint8_t buffer[1 << 16];
};

la_ssize_t source_read(struct archive*, void* data, const void** buffer)
{
    auto* source = static_cast<Source*>(data);
    if (source->stop_asked()) {
        source->stopped = true;
        return ARCHIVE_FATAL;
    }
    source->file.seek_to(source->at);
    size_t got = source->file.read(source->buffer, sizeof source->buffer);
    source->at += int64_t(got);
    *buffer = source->buffer;
    return la_ssize_t(got);
}

la_int64_t source_skip(struct archive*, void* data, la_int64_t request)
{
    auto* source = static_cast<Source*>(data);
    la_int64_t step = std::clamp<la_int64_t>(request, 0, std::max<int64_t>(0, source->size - source->at));
    source->at += step;
    return step;
}

la_int64_t source_seek(struct archive*, void* data, la_int64_t offset, int whence)
{
    auto* source = static_cast<Source*>(data);
    la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->at : source->size;
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return ARCHIVE_FATAL;
    source->at = base + offset;
    return source->at;
}

struct ArchiveFree {
    decltype(&::archive_read_free) read_free;
    void operator()(struct archive* a) const { read_free(a); }
};
using Archive = std::unique_ptr<struct archive, ArchiveFree>;

// A reading of source with only format enabled; nullptr when libarchive will not open it.
Archive open_archive(const LibarchiveCalls& la, Source& source, LibarchiveFormat format)
{
    Archive a(la.archive_read_new(), ArchiveFree{la.archive_read_free});
    if (!a)
        return a;
    struct archive* r = a.get();
    switch (format) {
    case LibarchiveFormat::rar:
        la.archive_read_support_format_rar(r);
        la.archive_read_support_format_rar5(r);
        break;
    case LibarchiveFormat::seven_zip:
        la.archive_read_support_format_7zip(r);
        break;
    case LibarchiveFormat::tar:
        la.archive_read_support_format_tar(r);
        la.archive_read_support_filter_gzip(r);
        la.archive_read_support_filter_bzip2(r);
        la.archive_read_support_filter_xz(r);
        break;
    }
    la.archive_read_set_callback_data(r, &source);
    la.archive_read_set_read_callback(r, source_read);
    la.archive_read_set_skip_callback(r, source_skip);
    la.archive_read_set_seek_callback(r, source_seek);
    if (la.archive_read_open1(r) != ARCHIVE_OK)
        a.reset();
    return a;
}

// ---------------------------------------------------------------- RAR headers

// What a RAR file header says beyond what libarchive hands on.
struct RarFacts {
    bool encrypted = false;
    bool continued = false;
    const char* method = "Unknown";
    uint32_t crc = 0;
    int64_t packed = 0;
    bool dos_stamp = false;   // RAR 4: date and time as MS-DOS keeps them
    uint16_t date = 0;
    uint16_t time = 0;
};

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

bool read_at(platform::InputFile& file, int64_t at, uint8_t* buf, size_t n)
{
    return file.seek_to(at) && file.read(buf, n) == n;
}

enum class RarWalk { file_header, headers_encrypted, lost };

RarWalk walk_rar4(platform::InputFile& file, int64_t at, RarFacts& facts)
{
    int64_t file_size = file.size();
    uint8_t h[R4_FILE_HIGH];
    for (int n = 0; n < RAR_MAX_BLOCKS && at < file_size; ++n) {
        if (!read_at(file, at, h, R4_BLOCK_HEAD))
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
            if (size < fixed || !read_at(file, at, h, fixed))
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
            if (size < R4_LONG_HEAD || !read_at(file, at, h, R4_LONG_HEAD))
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

RarWalk walk_rar5(platform::InputFile& file, int64_t at, RarFacts& facts)
{
    int64_t file_size = file.size();
    uint8_t start[R5_CRC_LEN + R5_VINT_MAX];
    std::vector<uint8_t> header;
    if (read_at(file, at, start, sizeof RAR5_SIGNATURE) && std::equal(start, start + sizeof RAR5_SIGNATURE, RAR5_SIGNATURE))
        at += int64_t(sizeof RAR5_SIGNATURE);
    for (int n = 0; n < RAR_MAX_BLOCKS && at < file_size; ++n) {
        size_t got = size_t(std::min<int64_t>(int64_t(sizeof start), file_size - at));
        if (got <= R5_CRC_LEN || !read_at(file, at, start, got))
            break;
        const uint8_t* p = start + R5_CRC_LEN;
        uint64_t header_size = 0;
        if (!get_vint(p, start + got, header_size) || header_size == 0)
            break;
        int64_t header_at = at + (p - start);
        if (header_size > uint64_t(file_size - header_at))
            break;
        header.resize(size_t(std::min(header_size, R5_HEADER_ROOM)));
        if (!read_at(file, header_at, header.data(), header.size()))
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

RarWalk walk_rar(platform::InputFile& file, int64_t at, RarFacts& facts)
{
    uint8_t head[sizeof RAR5_SIGNATURE];
    bool rar5 = read_at(file, 0, head, sizeof head) && std::equal(head, head + sizeof head, RAR5_SIGNATURE);
    return rar5 ? walk_rar5(file, at, facts) : walk_rar4(file, at, facts);
}

// ---------------------------------------------------------------- entries as members

const char* fixed_method(const LibarchiveCalls& la, struct archive* a, LibarchiveFormat format)
{
    if (format == LibarchiveFormat::seven_zip)
        return "7-Zip";
    switch (la.archive_filter_code(a, 0)) {
    case ARCHIVE_FILTER_NONE:
        return "Stored";
    case ARCHIVE_FILTER_GZIP:
        return "GZip";
    case ARCHIVE_FILTER_BZIP2:
        return "BZip2";
    case ARCHIVE_FILTER_XZ:
        return "XZ";
    default:
        return "Unknown";
    }
}

// The entry's path as the archive holds it: bytes for tar, UTF-8 where the format keeps
// Unicode and libarchive cannot give it in the C library's character set.
const char* entry_name(const LibarchiveCalls& la, struct archive_entry* entry)
{
    const char* name = la.archive_entry_pathname(entry);
    return name != nullptr ? name : la.archive_entry_pathname_utf8(entry);
}

// Fill m from the entry that libarchive has just read; false when the entry is no member.
bool member_of(const LibarchiveCalls& la, struct archive* a, struct archive_entry* entry, platform::InputFile& file,
               LibarchiveFormat format, Member& m)
{
    const char* name = entry_name(la, entry);
    if (la.archive_entry_filetype(entry) != AE_IFREG || la.archive_entry_hardlink(entry) != nullptr || name == nullptr)
        return false;
    set_member_names(m, {reinterpret_cast<const uint8_t*>(name), std::strlen(name)}, NameCase::lower, NameCase::lower);
    m.size = la.archive_entry_size_is_set(entry) ? la.archive_entry_size(entry) : 0;
    m.packed_size = m.size;
    if (la.archive_entry_mtime_is_set(entry))
        seconds_to_dos(int64_t(la.archive_entry_mtime(entry)), m.date, m.time);
    m.method = format == LibarchiveFormat::rar ? "Unknown" : fixed_method(la, a, format);
    m.encrypted = la.archive_entry_is_encrypted(entry) != 0;
    RarFacts facts;
    if (format == LibarchiveFormat::rar &&
        walk_rar(file, la.archive_read_header_position(a), facts) == RarWalk::file_header) {
        m.packed_size = facts.packed;
        m.crc = facts.crc;
        m.method = facts.method;
        if (facts.dos_stamp) {
            m.date = facts.date;
            m.time = facts.time;
        }
        m.encrypted = m.encrypted || facts.encrypted;
        m.continued = facts.continued;
    }
    return true;
}

// Whether a reading that failed before its first entry failed on encrypted headers.
bool headers_encrypted(const LibarchiveCalls& la, struct archive* a, platform::InputFile& file, LibarchiveFormat format)
{
    RarFacts facts;
    return (a != nullptr && la.archive_read_has_encrypted_entries(a) > 0) ||
           (format == LibarchiveFormat::rar && walk_rar(file, 0, facts) == RarWalk::headers_encrypted);
}

// ---------------------------------------------------------------- extraction

constexpr size_t COPY_BUFFER = 1 << 16;

ExtractResult unpack_entry(const LibarchiveCalls& la, struct archive* a, std::string_view work_path, int64_t declared,
                           uint64_t free_bytes_limit, const StopAsked& stop_asked)
{
    std::vector<uint8_t> buffer(COPY_BUFFER);
    uint64_t written = 0;
    ExtractResult failure = ExtractResult::damaged;
    auto next = [&]() -> std::optional<std::span<const uint8_t>> {
        if (stop_asked()) {
            failure = ExtractResult::stopped;
            return std::nullopt;
        }
        la_ssize_t n = la.archive_read_data(a, buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0) {
            if (declared >= 0 && written != uint64_t(declared))
                return std::nullopt;
            return std::span<const uint8_t>();
        }
        written += uint64_t(n);
        if (declared >= 0 && written > uint64_t(declared))
            return std::nullopt;
        if (written > free_bytes_limit) {
            failure = ExtractResult::too_large;
            return std::nullopt;
        }
        return std::span<const uint8_t>(buffer.data(), size_t(n));
    };
    switch (platform::write_new_file(work_path, next)) {
    case platform::NewFileEnd::written:
        return ExtractResult::ok;
    case platform::NewFileEnd::source_failed:
        return failure;
    case platform::NewFileEnd::cannot_write:
        break;
    }
    return ExtractResult::cannot_write;
}

}  // namespace

bool rar_signature(std::span<const uint8_t> head)
{
    return starts_with(head, RAR4_SIGNATURE) || starts_with(head, RAR5_SIGNATURE);
}

bool seven_zip_signature(std::span<const uint8_t> head) { return starts_with(head, SEVEN_ZIP_SIGNATURE); }

bool tar_signature(std::span<const uint8_t> head)
{
    return tar_header_block(head) || starts_with(head, GZIP_SIGNATURE) || starts_with(head, BZIP2_SIGNATURE) ||
           starts_with(head, XZ_SIGNATURE);
}

bool libarchive_signature(LibarchiveFormat format, std::span<const uint8_t> head)
{
    switch (format) {
    case LibarchiveFormat::rar:
        return rar_signature(head);
    case LibarchiveFormat::seven_zip:
        return seven_zip_signature(head);
    case LibarchiveFormat::tar:
        return tar_signature(head);
    }
    return false;
}

ReadEnd read_libarchive_catalogue(platform::InputFile& file, LibarchiveFormat format, MemberSink& sink)
{
    const LibarchiveCalls* calls = libarchive_calls();
    if (calls == nullptr)
        return ReadEnd::no_reader;
    const LibarchiveCalls& la = *calls;
    const StopAsked stop = [&sink] { return !sink.keep_reading(); };
    Source source(file, stop);
    Archive a = open_archive(la, source, format);
    if (source.stopped)
        return ReadEnd::stopped;
    if (!a)
        return headers_encrypted(la, nullptr, file, format) ? ReadEnd::encrypted : ReadEnd::invalid;
    ReadEnd end = ReadEnd::complete;
    bool first = true;
    for (;;) {
        struct archive_entry* entry = nullptr;
        int r = la.archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (source.stopped) {   // a block refused to the library fails what it was doing
            end = ReadEnd::stopped;
            break;
        }
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            end = first && headers_encrypted(la, a.get(), file, format) ? ReadEnd::encrypted : ReadEnd::invalid;
            break;
        }
        first = false;
        Member m;
        if (!member_of(la, a.get(), entry, file, format, m))
            continue;
        if (!sink.take(std::move(m))) {
            end = ReadEnd::stopped;
            break;
        }
    }
    return end;
}

namespace {

ExtractResult find_and_unpack(const LibarchiveCalls& la, Source& source, LibarchiveFormat format,
                              std::string_view stored_name, std::string_view work_path, uint64_t free_bytes_limit,
                              const StopAsked& stop_asked)
{
    platform::InputFile& file = source.file;
    Archive a = open_archive(la, source, format);
    if (!a)
        return headers_encrypted(la, nullptr, file, format) ? ExtractResult::encrypted : ExtractResult::cannot_open;
    bool first = true;
    for (;;) {
        struct archive_entry* entry = nullptr;
        int r = la.archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            return ExtractResult::not_found;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            if (first)
                return headers_encrypted(la, a.get(), file, format) ? ExtractResult::encrypted
                                                                     : ExtractResult::cannot_open;
            return ExtractResult::damaged;
        }
        first = false;
        Member m;
        if (!member_of(la, a.get(), entry, file, format, m) || m.stored_name != stored_name)
            continue;
        if (m.encrypted)
            return ExtractResult::encrypted;
        if (m.continued)
            return ExtractResult::continued;
        int64_t declared = la.archive_entry_size_is_set(entry) ? la.archive_entry_size(entry) : -1;
        if (declared >= 0 && uint64_t(declared) > free_bytes_limit)
            return ExtractResult::too_large;
        return unpack_entry(la, a.get(), work_path, declared, free_bytes_limit, stop_asked);
    }
}

}  // namespace

ExtractResult extract_libarchive_member(std::string_view archive_path, LibarchiveFormat format,
                                        std::string_view stored_name, std::string_view work_path,
                                        uint64_t free_bytes_limit, const StopAsked& stop_asked)
{
    const LibarchiveCalls* calls = libarchive_calls();
    platform::InputFile file(archive_path);
    if (calls == nullptr || !file.is_open())
        return ExtractResult::cannot_open;
    Source source(file, stop_asked);
    ExtractResult result = find_and_unpack(*calls, source, format, stored_name, work_path, free_bytes_limit, stop_asked);
    // A block refused to the library fails what it was doing: that failure is the stop.
    return source.stopped && result != ExtractResult::ok ? ExtractResult::stopped : result;
}

}  // namespace kestrova
