// Downloading the marked members together, packed into one temporary archive.
#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

constexpr int MARK_TABLE_SIZE = 255;
constexpr const char* TEMPORARY_ARCHIVE_STEM = "KESTRTMP";

// The temporary archive's file name for an archive-type code: KESTRTMP and the type's own
// extension; a self-extracting LHarc program's members go into KESTRTMP.lzh.
std::string temporary_archive_name(int8_t code);

// Extract each marked member (mark_table slot i non-zero marks member i + 1), move it into
// the temporary archive with the archiver of the archive type, log the contents and send
// the archive with download_member, which deletes it. The marks stay as they are.
void download_marked(const char* archive, const uint8_t* mark_table, const char* temp_dir);

}  // namespace kestrova
