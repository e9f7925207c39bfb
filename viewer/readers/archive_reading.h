// Reading an archive's catalogue by its kind: the test on the file's own bytes, then the
// reader of the kind's format, both from the format's row.
#pragma once

#include "platform/files.h"
#include "records/archive_kinds.h"
#include "viewer/readers/archive_reader.h"
#include "viewer/readers/member.h"

#include <cstdint>
#include <string_view>

namespace kestrova {

// Whether the file's bytes are of the kind, by its format's test on the head of the file
// (a format without a test takes any file); what the test found goes into start. The file
// is left where the format's reader begins. False for a kind of no format.
bool archive_signature(platform::InputFile& file, const ArchiveKind& kind, ArchiveStart& start);

// Hand each member of the archive to the sink, with the reader of the kind's format.
ReadEnd read_catalogue(platform::InputFile& file, const ArchiveKind& kind, MemberSink& sink);

// Why the kind's catalogue reader, having ended no_reader, could not load its library.
std::string reading_problem(const ArchiveKind& kind);

// Unpack a member of a kind the viewer extracts itself (Target::in_process), as the
// format's in-process extraction does. cannot_open for a format without one.
ExtractResult extract_in_process(const ArchiveKind& kind, std::string_view archive, int number,
                                 std::string_view stored_name, std::string_view work_path, uint64_t free_bytes_limit,
                                 const StopAsked& stop_asked);

}  // namespace kestrova
