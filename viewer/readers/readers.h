// The catalogue readers, one per archive format. Each takes the archive opened for binary
// reading and positioned where its data begins, and hands each member to the sink.
#pragma once

#include "platform/files.h"
#include "viewer/readers/member.h"

namespace kestrova {

// ARC and PAK: member headers from the start of the file to the end marker.
ReadEnd read_arc_catalogue(platform::InputFile& file, MemberSink& sink);
// ZIP: the local file headers from the start of the file.
ReadEnd read_zip_catalogue(platform::InputFile& file, MemberSink& sink);
// ZOO: the chain of directory entries (any start position).
ReadEnd read_zoo_catalogue(platform::InputFile& file, MemberSink& sink);
// LZH: member headers from the current position (the start of the file, or the archive
// inside a self-extracting program).
ReadEnd read_lzh_catalogue(platform::InputFile& file, MemberSink& sink);

}  // namespace kestrova
