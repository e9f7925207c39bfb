// ZIP catalogue: the local file headers, one member after the other from the start of the
// file. The central directory is read only for members whose sizes follow their data.

#include "platform/le_bytes.h"
#include "viewer/readers/crc32.h"
#include "viewer/readers/readers.h"

#include <algorithm>
#include <cstring>

namespace kestrova {
namespace {

// Local file header, little-endian; the name, the extra field and the member data follow:
//
//   0        4     6     8     10    12    14      18      22      26    28    30
//   +--------+-----+-----+-----+-----+-----+-------+-------+-------+-----+-----+
//   | PK 3 4 | ver | flg | mth | time| date| crc32 | packed| size  |  n  |  e  |
//   +--------+-----+-----+-----+-----+-----+-------+-------+-------+-----+-----+
//
// Flag bit 0: the data is encrypted. Bit 3: the CRC and the sizes are written after the
// data, in a data descriptor, and the header may hold zeros for them. Bit 11: the name is
// UTF-8 (else the PC's code page 437).
constexpr size_t L_FLAGS = 6;
constexpr size_t L_METHOD = 8;
constexpr size_t L_TIME = 10;
constexpr size_t L_DATE = 12;
constexpr size_t L_CRC = 14;
constexpr size_t L_PACKED = 18;
constexpr size_t L_SIZE = 22;
constexpr size_t L_NAME_LEN = 26;
constexpr size_t L_EXTRA_LEN = 28;
constexpr size_t LOCAL_HEADER_SIZE = 30;
constexpr uint32_t LOCAL_SIGNATURE = 0x04034B50;
constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
constexpr uint16_t FLAG_UTF8_NAME = 0x0800;

// Central directory entry; the name, extra field and comment follow:
//
//   0        4     6     8     10    12    14    16      20      24      28  30  32  34   36   38    42      46
//   +--------+-----+-----+-----+-----+-----+-----+-------+-------+-------+---+---+---+----+----+-----+-------+
//   | PK 1 2 | made| need| flg | mth | time| date| crc32 | packed| size  | n | e | c |disk|attr|attr | local |
//   +--------+-----+-----+-----+-----+-----+-----+-------+-------+-------+---+---+---+----+----+-----+-------+
constexpr size_t C_CRC = 16;
constexpr size_t C_PACKED = 20;
constexpr size_t C_SIZE = 24;
constexpr size_t C_NAME_LEN = 28;
constexpr size_t C_EXTRA_LEN = 30;
constexpr size_t C_COMMENT_LEN = 32;
constexpr size_t C_LOCAL_OFFSET = 42;
constexpr size_t CENTRAL_ENTRY_SIZE = 46;
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014B50;

// End of central directory, followed by the archive comment:
//
//   0        4      6      8        10      12        16          20     22
//   +--------+------+------+--------+-------+---------+-----------+------+
//   | PK 5 6 | disk | disk | entries| total | cd size | cd offset | clen |
//   +--------+------+------+--------+-------+---------+-----------+------+
constexpr size_t E_TOTAL = 10;
constexpr size_t E_CD_OFFSET = 16;
constexpr size_t E_COMMENT_LEN = 20;
constexpr size_t EOCD_SIZE = 22;
constexpr size_t MAX_COMMENT = 0xFFFF;
constexpr uint32_t EOCD_SIGNATURE = 0x06054B50;

// Large archives keep the directory's place in a zip64 end record, found through the
// locator just before the end record above:
//
//   locator:     0 PK 6 7 | 4 disk | 8 end record offset (8) | 16 disks       (20 bytes)
//   end record:  0 PK 6 6 | ... | 32 total entries (8) | 40 cd size (8) | 48 cd offset (8)
constexpr size_t Z64_LOCATOR_SIZE = 20;
constexpr size_t Z64L_RECORD_OFFSET = 8;
constexpr uint32_t Z64_LOCATOR_SIGNATURE = 0x07064B50;
constexpr size_t Z64_RECORD_SIZE = 56;
constexpr size_t Z64E_TOTAL = 32;
constexpr size_t Z64E_CD_OFFSET = 48;
constexpr uint32_t Z64_RECORD_SIGNATURE = 0x06064B50;

// The zip64 extra block (id 1) holds, in this order, the size, the packed size and the
// local header offset, each only when its 32-bit field reads 0xFFFFFFFF.
constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;
constexpr size_t EXTRA_BLOCK_HEAD = 4;
constexpr uint32_t SATURATED = 0xFFFFFFFF;

// Info-ZIP's Unicode path block (id 0x7075): version 1, the CRC-32 of the header's name
// field, then the name in UTF-8. A block whose CRC is not the name's belongs to a name that a
// later program changed, and is not taken.
constexpr uint16_t UNICODE_PATH_ID = 0x7075;
constexpr size_t UNICODE_PATH_HEAD = 5;
constexpr uint8_t UNICODE_PATH_VERSION = 1;

// Data descriptor: an optional PK 7 8, the CRC-32, then both sizes in 4 or (zip64) 8 bytes.
constexpr uint32_t DESCRIPTOR_SIGNATURE = 0x08074B50;
constexpr size_t DESCRIPTOR_PEEK = 28;

constexpr const char* ZIP_STOWAGE_NAMES[] = {
    "Stored", "Shrunk", "Factor1", "Factor2", "Factor3", "Factor4", "Implode", "Factor6",
};
constexpr size_t ZIP_METHODS = sizeof ZIP_STOWAGE_NAMES / sizeof ZIP_STOWAGE_NAMES[0];

struct MethodName {
    uint16_t method;
    const char* name;
};
constexpr MethodName LATER_METHODS[] = {
    {8, "Deflated"}, {9, "Deflat64"}, {12, "BZip2"}, {14, "LZMA"},
    {93, "Zstd"},    {95, "XZ"},      {98, "PPMd"},  {99, "AES"},
};

const char* stowage_name(uint16_t method)
{
    if (method < ZIP_METHODS)
        return ZIP_STOWAGE_NAMES[method];
    for (const MethodName& known : LATER_METHODS)
        if (known.method == method)
            return known.name;
    return "Unknown";
}

uint64_t get_u64le(const uint8_t* p) { return uint64_t(get_u32le(p)) | (uint64_t(get_u32le(p + 4)) << 32); }

// Room for the longest name and extra field of a header, and for the file's tail with the
// longest comment.
uint8_t g_header_rest[2 * 0xFFFF];
uint8_t g_tail[EOCD_SIZE + MAX_COMMENT];

struct Zip64Wanted {
    bool size;
    bool packed;
    bool offset;
};

// Take the saturated fields from the zip64 block of an extra field, where there is one.
void apply_zip64(const uint8_t* extra, size_t len, Zip64Wanted wanted, uint64_t& size, uint64_t& packed,
                 uint64_t& offset)
{
    size_t at = 0;
    while (at + EXTRA_BLOCK_HEAD <= len) {
        uint16_t id = get_u16le(extra + at);
        size_t block_len = get_u16le(extra + at + 2);
        size_t body = at + EXTRA_BLOCK_HEAD;
        if (body + block_len > len)
            break;
        if (id == ZIP64_EXTRA_ID) {
            size_t p = body;
            size_t end = body + block_len;
            uint64_t* fields[] = {wanted.size ? &size : nullptr, wanted.packed ? &packed : nullptr,
                                  wanted.offset ? &offset : nullptr};
            for (uint64_t* field : fields) {
                if (field == nullptr)
                    continue;
                if (p + 8 > end)
                    break;
                *field = get_u64le(extra + p);
                p += 8;
            }
            break;
        }
        at = body + block_len;
    }
}

// The UTF-8 name of a Unicode path block of the extra field that belongs to name, or an
// empty span.
std::span<const uint8_t> unicode_path(const uint8_t* extra, size_t len, std::span<const uint8_t> name)
{
    size_t at = 0;
    while (at + EXTRA_BLOCK_HEAD <= len) {
        uint16_t id = get_u16le(extra + at);
        size_t block_len = get_u16le(extra + at + 2);
        const uint8_t* body = extra + at + EXTRA_BLOCK_HEAD;
        if (at + EXTRA_BLOCK_HEAD + block_len > len)
            break;
        if (id == UNICODE_PATH_ID && block_len > UNICODE_PATH_HEAD && body[0] == UNICODE_PATH_VERSION &&
            get_u32le(body + 1) == crc32_of(name.data(), name.size()))
            return {body + UNICODE_PATH_HEAD, block_len - UNICODE_PATH_HEAD};
        at += EXTRA_BLOCK_HEAD + block_len;
    }
    return {};
}

struct CentralEntry {
    uint64_t local_offset;
    uint64_t packed;
    uint64_t size;
    uint32_t crc;
    bool zip64;   // its data descriptor has 8-byte sizes
};

// The first entries of the central directory: as many as the catalogue can list, plus one.
struct CentralDirectory {
    bool loaded = false;
    int count = 0;
    CentralEntry entries[CATALOGUE_SIZE + 1];
};

// Where the central directory starts and how many entries it has, from the end records.
bool find_central_directory(platform::InputFile& file, int64_t file_size, uint64_t& cd_offset, uint64_t& total)
{
    bool found = false;
    size_t tail_len = size_t(std::min<int64_t>(file_size, int64_t(sizeof g_tail)));
    int64_t tail_at = file_size - int64_t(tail_len);
    if (tail_len >= EOCD_SIZE && file.seek_to(tail_at) && file.read(g_tail, tail_len) == tail_len) {
        // From the end back: an end record whose comment ends the file is the one; else the
        // last record whose comment fits.
        size_t best = SIZE_MAX;
        for (size_t i = tail_len - EOCD_SIZE + 1; i-- > 0;) {
            if (get_u32le(g_tail + i) != EOCD_SIGNATURE)
                continue;
            size_t end = i + EOCD_SIZE + get_u16le(g_tail + i + E_COMMENT_LEN);
            if (end == tail_len) {
                best = i;
                break;
            }
            if (end < tail_len && best == SIZE_MAX)
                best = i;
        }
        if (best != SIZE_MAX) {
            const uint8_t* eocd = g_tail + best;
            cd_offset = get_u32le(eocd + E_CD_OFFSET);
            total = get_u16le(eocd + E_TOTAL);
            found = true;
            int64_t locator_at = tail_at + int64_t(best) - int64_t(Z64_LOCATOR_SIZE);
            uint8_t locator[Z64_LOCATOR_SIZE];
            uint8_t record[Z64_RECORD_SIZE];
            if ((cd_offset == SATURATED || total == 0xFFFF) && locator_at >= 0 && file.seek_to(locator_at) &&
                file.read(locator, sizeof locator) == sizeof locator &&
                get_u32le(locator) == Z64_LOCATOR_SIGNATURE) {
                uint64_t record_at = get_u64le(locator + Z64L_RECORD_OFFSET);
                if (record_at < uint64_t(file_size) && file.seek_to(int64_t(record_at)) &&
                    file.read(record, sizeof record) == sizeof record &&
                    get_u32le(record) == Z64_RECORD_SIGNATURE) {
                    cd_offset = get_u64le(record + Z64E_CD_OFFSET);
                    total = get_u64le(record + Z64E_TOTAL);
                }
            }
        }
    }
    return found && cd_offset < uint64_t(file_size);
}

// Read the first central entries once; the walk's read position is kept.
void load_central_directory(platform::InputFile& file, int64_t file_size, CentralDirectory& cd)
{
    cd.loaded = true;
    int64_t resume_at = file.tell();
    uint64_t cd_offset = 0;
    uint64_t total = 0;
    if (find_central_directory(file, file_size, cd_offset, total) && file.seek_to(int64_t(cd_offset))) {
        uint8_t c[CENTRAL_ENTRY_SIZE];
        while (uint64_t(cd.count) < total && cd.count < CATALOGUE_SIZE + 1) {
            if (file.read(c, sizeof c) != sizeof c || get_u32le(c) != CENTRAL_SIGNATURE)
                break;
            size_t name_len = get_u16le(c + C_NAME_LEN);
            size_t extra_len = get_u16le(c + C_EXTRA_LEN);
            size_t comment_len = get_u16le(c + C_COMMENT_LEN);
            if (int64_t(name_len + extra_len + comment_len) > file_size - file.tell())
                break;
            file.skip(int64_t(name_len));
            file.read(g_header_rest, extra_len);
            file.skip(int64_t(comment_len));

            CentralEntry& entry = cd.entries[cd.count++];
            entry.crc = get_u32le(c + C_CRC);
            entry.packed = get_u32le(c + C_PACKED);
            entry.size = get_u32le(c + C_SIZE);
            entry.local_offset = get_u32le(c + C_LOCAL_OFFSET);
            Zip64Wanted wanted{entry.size == SATURATED, entry.packed == SATURATED, entry.local_offset == SATURATED};
            entry.zip64 = wanted.size || wanted.packed;
            apply_zip64(g_header_rest, extra_len, wanted, entry.size, entry.packed, entry.local_offset);
        }
    }
    file.seek_to(resume_at);
}

// The central entry of the local header at header_at, the index-th one walked: the entry
// that points at it, else the entry in the same place of the directory.
const CentralEntry* central_entry_for(const CentralDirectory& cd, int64_t header_at, int index)
{
    for (int i = 0; i < cd.count; ++i)
        if (cd.entries[i].local_offset == uint64_t(header_at))
            return &cd.entries[i];
    return index < cd.count ? &cd.entries[index] : nullptr;
}

// Step over a data descriptor. Its length depends on the optional signature and on 4- or
// 8-byte sizes; the length after which the next signature begins is the one taken.
void skip_data_descriptor(platform::InputFile& file, bool zip64_sizes)
{
    uint8_t peek[DESCRIPTOR_PEEK];
    int64_t at = file.tell();
    size_t got = file.read(peek, sizeof peek);
    bool signed_descriptor = got >= 4 && get_u32le(peek) == DESCRIPTOR_SIGNATURE;
    size_t narrow = signed_descriptor ? 16 : 12;
    size_t wide = narrow + 8;
    size_t first = zip64_sizes ? wide : narrow;
    size_t second = zip64_sizes ? narrow : wide;
    auto signature_at = [&](size_t n) { return n + 2 <= got && peek[n] == 'P' && peek[n + 1] == 'K'; };
    size_t length = (!signature_at(first) && signature_at(second)) ? second : first;
    file.seek_to(at + int64_t(length));
}

// Move past the member data, but never beyond the end of the file.
void skip_member_data(platform::InputFile& file, int64_t file_size, uint64_t packed)
{
    int64_t left = std::max<int64_t>(0, file_size - file.tell());
    if (packed >= uint64_t(left))
        file.seek_to(std::max(file_size, file.tell()));
    else
        file.skip(int64_t(packed));
}

ReadEnd read_zip_catalogue(platform::InputFile& file, MemberSink& sink)
{
    static CentralDirectory central;
    central.loaded = false;
    central.count = 0;
    int64_t file_size = file.size();
    uint8_t h[LOCAL_HEADER_SIZE];
    for (int index = 0;; ++index) {
        int64_t header_at = file.tell();
        // A signature other than a local header's ends the walk: normally the central
        // directory's. The end of the file ends it too: after a member, where the central
        // directory should be, or inside a header, an archive cut short; that is said once
        // the members before it are listed.
        size_t got = file.read(h, sizeof h);
        if (got == 0)
            return index == 0 ? ReadEnd::complete : ReadEnd::invalid;
        if (got < 4)
            return index == 0 ? ReadEnd::complete : ReadEnd::invalid;
        if (get_u32le(h) != LOCAL_SIGNATURE) {
            // A central directory that its end record does not close was cut short.
            uint64_t cd_offset = 0;
            uint64_t total = 0;
            bool cut = index > 0 && get_u32le(h) == CENTRAL_SIGNATURE &&
                       !find_central_directory(file, file_size, cd_offset, total);
            return cut ? ReadEnd::invalid : ReadEnd::complete;
        }
        if (got != sizeof h)
            return ReadEnd::invalid;
        size_t name_len = get_u16le(h + L_NAME_LEN);
        size_t extra_len = get_u16le(h + L_EXTRA_LEN);
        if (int64_t(name_len + extra_len) > file_size - file.tell())
            return ReadEnd::invalid;
        file.read(g_header_rest, name_len + extra_len);
        Member m;
        const uint8_t* extra = g_header_rest + name_len;
        uint16_t flags = get_u16le(h + L_FLAGS);
        // A Unicode path is what unzip lists and extracts the member by; a flagged name is
        // UTF-8 itself.
        std::span<const uint8_t> name{g_header_rest, name_len};
        std::span<const uint8_t> unicode = unicode_path(extra, extra_len, name);
        bool utf8 = !unicode.empty() || (flags & FLAG_UTF8_NAME) != 0;
        set_member_names(m, unicode.empty() ? name : unicode, NameCase::lower, NameCase::lower,
                         utf8 ? NameBytes::utf8 : NameBytes::code_page_437);

        uint32_t crc = get_u32le(h + L_CRC);
        uint64_t packed = get_u32le(h + L_PACKED);
        uint64_t size = get_u32le(h + L_SIZE);
        uint64_t unused_offset = 0;
        bool zip64_sizes = packed == SATURATED || size == SATURATED;
        apply_zip64(extra, extra_len, {size == SATURATED, packed == SATURATED, false}, size, packed, unused_offset);
        bool descriptor = (flags & FLAG_DATA_DESCRIPTOR) != 0;
        if (descriptor) {
            if (!central.loaded)
                load_central_directory(file, file_size, central);
            if (const CentralEntry* c = central_entry_for(central, header_at, index)) {
                crc = c->crc;
                packed = c->packed;
                size = c->size;
                zip64_sizes = zip64_sizes || c->zip64;
            }
        }
        skip_member_data(file, file_size, packed);
        if (descriptor)
            skip_data_descriptor(file, zip64_sizes);

        // A 32-bit size reads as the signed value it always showed; a zip64 size is whole.
        m.size = zip64_sizes ? int64_t(size & INT64_MAX) : int32_t(uint32_t(size));
        m.packed_size = zip64_sizes ? int64_t(packed & INT64_MAX) : int32_t(uint32_t(packed));
        m.date = get_u16le(h + L_DATE);
        m.time = get_u16le(h + L_TIME);
        m.crc = crc;
        m.method = stowage_name(get_u16le(h + L_METHOD));
        m.encrypted = (flags & FLAG_ENCRYPTED) != 0;
        if (!sink.take(std::move(m)))
            return ReadEnd::stopped;
    }
}

}  // namespace

// Any file is read as ZIP: one that holds no local header lists no member.
const ArchiveReader ZIP_READER{ArchiveFormat::zip, 0, nullptr, read_zip_catalogue, nullptr};

}  // namespace kestrova
