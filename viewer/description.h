// The archive's own description: the FILE_ID.DIZ (or DESC.SDI) that an uploader put at the
// top level of an archive, shown after the listing's total line. It is unpacked once, when
// the archive is listed; its bytes stay in the catalogue for as long as the archive is open,
// so that reading or downloading the member later unpacks nothing again.
#pragma once

#include "viewer/listing.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrova {

// What the convention allows a description: lines and characters in a line.
constexpr size_t DESCRIPTION_LINES = 10;
constexpr size_t DESCRIPTION_COLUMNS = 45;
// A member listed larger than this is no description, and is not unpacked for one.
constexpr int64_t DESCRIPTION_MAX_BYTES = 64 * 1024;

// The member that describes the archive: FILE_ID.DIZ, else DESC.SDI, in any letter case and
// without a directory part; nullptr when there is none.
const Member* description_member(const Catalogue& catalogue);

// The lines of a description as the caller is shown them: the text up to its first Ctrl-Z,
// its first DESCRIPTION_LINES lines (a line ends at CR LF, LF or CR), each cut to
// DESCRIPTION_COLUMNS characters. Escape sequences (colour codes among them) and every
// other control byte are left out, a tab is blanks up to the next column of eight, blanks
// at a line's end go, and so do blank lines at the end.
std::vector<std::string> description_lines(std::span<const uint8_t> text);

// After the listing's total line: unpack the description of the archive at archive_path
// into temp_dir (without a word to the caller), keep its bytes in the catalogue and show
// it under its heading, paged on with the listing's line counter. Nothing at all for an
// archive without one, or one that cannot be unpacked.
void show_description(const std::string& archive_path, Catalogue& catalogue, const std::string& temp_dir,
                      int16_t& lines);

}  // namespace kestrova
