// 7-Zip through libarchive. Its members sit in solid blocks, so no packed size is kept per
// member, and libarchive does not say which coder packed them.

#include "viewer/readers/libarchive_reader.h"
#include "viewer/readers/readers.h"

#include <algorithm>

namespace kestrova {
namespace {

constexpr uint8_t SEVEN_ZIP_SIGNATURE[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

bool seven_zip_signature(std::span<const uint8_t> head, int8_t, ArchiveStart&)
{
    return head.size() >= sizeof SEVEN_ZIP_SIGNATURE &&
           std::equal(std::begin(SEVEN_ZIP_SIGNATURE), std::end(SEVEN_ZIP_SIGNATURE), head.begin());
}

void enable_seven_zip(const LibarchiveCalls& la, struct archive* a) { la.archive_read_support_format_7zip(a); }

const char* seven_zip_method(std::span<const uint8_t>) { return "7-Zip"; }

// libarchive says whether the headers are encrypted.
constexpr LibarchiveFormat SEVEN_ZIP{enable_seven_zip, seven_zip_method};

}  // namespace

const ArchiveReader SEVEN_ZIP_READER{ArchiveFormat::seven_zip, sizeof SEVEN_ZIP_SIGNATURE, seven_zip_signature,
                                     read_through_libarchive<SEVEN_ZIP>, extract_through_libarchive<SEVEN_ZIP>,
                                     libarchive_problem};

}  // namespace kestrova
