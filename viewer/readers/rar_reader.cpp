// RAR 4 and RAR 5 through libarchive, with our own look at each file header
// (rar_headers.h) for what libarchive keeps to itself: method, CRC-32, packed size, the
// MS-DOS stamp of RAR 4, volumes, and the RAR 5 encryption record it passes over.

#include "viewer/readers/libarchive_reader.h"
#include "viewer/readers/rar_headers.h"
#include "viewer/readers/readers.h"

namespace kestrova {
namespace {

bool rar_signature(std::span<const uint8_t> head, int8_t, ArchiveStart&)
{
    return rar_version(head) != RarVersion::none;
}

void enable_rar(const LibarchiveCalls& la, struct archive* a)
{
    la.archive_read_support_format_rar(a);
    la.archive_read_support_format_rar5(a);
}

// Named by each file header; "Unknown" where the walk finds none.
const char* unknown_method(std::span<const uint8_t>) { return "Unknown"; }

void add_rar_facts(ArchiveBytes& bytes, int64_t walk_from, Member& m)
{
    RarFacts facts;
    if (walk_rar(bytes, rar_version(bytes.head()), walk_from, facts) != RarWalk::file_header)
        return;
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

bool rar_headers_encrypted(ArchiveBytes& bytes)
{
    RarFacts facts;
    return walk_rar(bytes, rar_version(bytes.head()), 0, facts) == RarWalk::headers_encrypted;
}

constexpr LibarchiveFormat RAR{enable_rar, unknown_method, add_rar_facts, rar_headers_encrypted};

}  // namespace

const ArchiveReader RAR_READER{ArchiveFormat::rar, RAR_SIGNATURE_BYTES, rar_signature, read_through_libarchive<RAR>,
                               extract_through_libarchive<RAR>};

}  // namespace kestrova
