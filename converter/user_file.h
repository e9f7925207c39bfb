// The caller's record in WildCat's USERFILE.DAT.
#pragma once

#include "converter/caller.h"

#include <cstdint>

namespace kestrova::converter {

// On entry the record holds the caller's name at offset 5. A record number from the log is
// read as it stands (record N at N x 258); without one the file is scanned for the name and
// the record at position n is numbered n + 1. Returns the number, or 0 when the caller was
// not found; on success the record is the caller's, its texts cut by cut_user_texts.
int16_t find_user_record(UserFileRecord& record, int16_t record_number);

// End each text the converter uses with a NUL right after its last character, a length
// byte being held to the size of its field.
void cut_user_texts(UserFileRecord& record);

}  // namespace kestrova::converter
