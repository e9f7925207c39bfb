// One archive format's reader as a row: how much of the file's head its test needs, the test,
// the catalogue reader and, for a format the viewer unpacks itself, the extraction of one
// member. Each reader file exports its row (readers.h); the list in archive_reading.cpp
// names them all, and nothing else knows the formats.
#pragma once

#include "platform/files.h"
#include "records/archive_kinds.h"
#include "viewer/readers/member.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kestrova {

constexpr size_t SFX_VERSION_LEN = 6;

// What a format's test on the head of a file found besides "yes".
struct ArchiveStart {
    int64_t data_at = 0;                        // where the catalogue reader begins
    char sfx_version[SFX_VERSION_LEN + 1] = {};   // a self-extracting program's version text
};

// Whether head (the first head_bytes of the file, fewer when the file is shorter) is of the
// format, for the kind of archive-type code; fills found when it is.
using SignatureTest = bool (*)(std::span<const uint8_t> head, int8_t code, ArchiveStart& found);

// Hand each member to the sink, the file positioned where the test said the reader begins.
using CatalogueReader = ReadEnd (*)(platform::InputFile& file, MemberSink& sink);

enum class ExtractResult {
    ok,             // work_path holds the member's data, exactly its declared size
    cannot_open,    // the archive cannot be opened or is not of the format (or the library
                    // that reads it cannot be loaded)
    not_found,      // no member has that stored name (at that place)
    encrypted,      // the member (or the archive's headers) needs a password
    continued,      // the member's data goes on in another volume
    damaged,        // the data cannot be unpacked, or is not of the declared size
    too_large,      // the member is larger than free_bytes_limit
    cannot_write,   // work_path cannot be made or written
    stopped,        // stop_asked said so (the caller has gone)
};

// Asked between blocks of the archive and of the member's data: true ends the work.
using StopAsked = std::function<bool()>;

// Unpack member number (1 for the first the catalogue reader hands over), which must have
// the stored name stored_name, into a new file at work_path; number 0: the first member of
// that stored name. Two members may have one name: the number tells them apart. Whatever
// file or symbolic link is left at work_path is removed first, never followed. At most the
// declared size and at most free_bytes_limit bytes are written; on any result but ok
// nothing is left at work_path.
using InProcessExtraction = ExtractResult (*)(std::string_view archive_path, int number, std::string_view stored_name,
                                              std::string_view work_path, uint64_t free_bytes_limit,
                                              const StopAsked& stop_asked);

// Why a catalogue reader that ended no_reader could not load its library (the dynamic
// loader's text).
using LibraryProblem = std::string (*)();

struct ArchiveReader {
    ArchiveFormat format;
    size_t head_bytes;            // 0: the format has no test, and its reader begins at 0
    SignatureTest signature;      // nullptr when head_bytes is 0
    CatalogueReader read;
    InProcessExtraction extract;  // nullptr: the kind's archiver extracts
    LibraryProblem problem = nullptr;   // nullptr: the reader needs no library of its own
};

// The row of a format; nullptr for ArchiveFormat::none.
const ArchiveReader* archive_reader(ArchiveFormat format);

}  // namespace kestrova
