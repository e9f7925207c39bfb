// Reading an archive's catalogue by its kind: the test on the file's own bytes, then the
// reader of the kind's format.
#pragma once

#include "platform/files.h"
#include "records/archive_kinds.h"
#include "viewer/readers/libarchive_reader.h"
#include "viewer/readers/member.h"

#include <cstdint>
#include <string_view>

namespace kestrova {

constexpr size_t SFX_VERSION_LEN = 6;

struct SelfExtractor {
    char version[SFX_VERSION_LEN + 1] = {};   // the six bytes of the version text
    int64_t lzh_offset = 0;                   // where the LZH data begins
};

// Read the version text of a self-extracting LHarc program (code 9 .exe, 10 .com) and, when
// it is one of the known versions, fill found. False for any other bytes or code.
bool find_lharc_self_extractor(platform::InputFile& file, int8_t code, SelfExtractor& found);

// Whether the file's bytes are of the kind: the ARC marker as its first byte, the ZOO tag,
// a known self-extracting LHarc program (whose version and data offset fill sfx), the ARJ
// main header, the RAR, 7-Zip, tar, gzip, bzip2 or xz signature. A kind without a test
// (ZIP, LZH) answers true. The file is left where its reader begins.
bool archive_signature(platform::InputFile& file, const ArchiveKind& kind, SelfExtractor& sfx);

// Hand each member of the archive to the sink, with the reader of the kind's format.
ReadEnd read_catalogue(platform::InputFile& file, const ArchiveKind& kind, MemberSink& sink);

// Unpack the member of a kind the viewer extracts itself (Target::in_process) whose stored
// name is stored_name into a new file at work_path, as extract_libarchive_member does.
// cannot_open for a kind of any other format.
ExtractResult extract_in_process(const ArchiveKind& kind, std::string_view archive, std::string_view stored_name,
                                 std::string_view work_path, uint64_t free_bytes_limit, const StopAsked& stop_asked);

}  // namespace kestrova
