// The catalogue readers, one per archive format. Each takes the archive opened for binary
// reading and positioned where its data begins, lists the members to the caller, fills the
// catalogue and returns the member count (0 to 255).
#pragma once

#include "platform/files.h"

namespace kestrova {

// ARC and PAK: member headers from the start of the file to the end marker.
int read_arc_catalogue(platform::InputFile& file);
// ZIP: the local file headers from the start of the file.
int read_zip_catalogue(platform::InputFile& file);
// ZOO: the chain of directory entries (any start position).
int read_zoo_catalogue(platform::InputFile& file);
// LZH: member headers from the current position (the start of the file, or the archive
// inside a self-extracting program).
int read_lzh_catalogue(platform::InputFile& file);

}  // namespace kestrova
