// Which catalogue reader an archive gets: the archive-type code (the session record's
// extractor) from the file name, and the tests on the file's own bytes.
#pragma once

#include "platform/files.h"

#include <cstdint>

namespace kestrova {

// The code of the first of .pak .zip .zoo .lzh .exe .com found anywhere in path (plain,
// case-sensitive search in that order); current when none occurs. There is no entry for
// .arc: an ARC file is read as such while the code is 0 to 3.
int8_t archive_type_by_name(const char* path, int8_t current);

enum class CatalogueReader { none, arc, zip, zoo, lzh, lzh_self_extracting };

struct ArchiveType {
    const char* status_label;   // nullptr for a code that is no archive type
    CatalogueReader reader;
};

ArchiveType archive_type_by_code(int8_t code);

// True when the file's first byte is the ARC marker (26). The file is left at its start.
bool arc_marker_present(platform::InputFile& file);

constexpr size_t SFX_VERSION_LEN = 6;

struct SelfExtractor {
    char version[SFX_VERSION_LEN + 1];   // the six bytes of the version text
    int64_t lzh_offset;                  // where the LZH data begins
};

// Read the version text of a self-extracting LHarc program (code 9 .exe, 10 .com) and, when
// it is one of the known versions, fill found. False for any other bytes or code.
bool find_lharc_self_extractor(platform::InputFile& file, int8_t code, SelfExtractor& found);

// Read and list the catalogue for the archive-type code: the ARC marker test for codes 0 to
// 3, the ZIP, ZOO or LZH reader from the start of the file for 4 to 6, and for 9 and 10 the
// LZH reader at the data inside the program. Returns the member count; 0 when the code has
// no reader or a test fails. self_extractor (may be nullptr) receives what was recognised.
int read_archive_catalogue(platform::InputFile& file, int8_t code, SelfExtractor* self_extractor);

}  // namespace kestrova
