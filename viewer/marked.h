// Downloading the marked members together, packed into one temporary archive.
#pragma once

#include "viewer/listing.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

constexpr const char* TEMPORARY_ARCHIVE_STEM = "KESTRTMP";

// The temporary archive's file name for an archive-type code: KESTRTMP and the type's own
// extension; a self-extracting LHarc program's members go into KESTRTMP.lzh.
std::string temporary_archive_name(int8_t code);

// Extract each marked member (marked[i] marks member i + 1), move it into the temporary
// archive with the packer of the default archiver (the record's code), log the contents
// and send the archive, which is deleted afterwards. The marks stay as they are.
void download_marked(const std::string& archive, const Catalogue& catalogue, const std::vector<bool>& marked,
                     const std::string& temp_dir);

}  // namespace kestrova
