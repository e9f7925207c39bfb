// The rows of the archive readers, one per format, each defined in its reader's file. The
// list in archive_reading.cpp names them all; nothing else needs them by name but the
// readers' own tests and fuzz targets.
#pragma once

#include "viewer/readers/archive_reader.h"

namespace kestrova {

// ARC and PAK: member headers from the start of the file to the end marker; the first byte
// is the ARC marker.
extern const ArchiveReader ARC_READER;
// ZIP: the local file headers from the start of the file.
extern const ArchiveReader ZIP_READER;
// ZOO: the chain of directory entries that the archive header's tag leads to.
extern const ArchiveReader ZOO_READER;
// LZH: member headers from the start of the file.
extern const ArchiveReader LZH_READER;
// The LZH archive inside a self-extracting LHarc program of a known version.
extern const ArchiveReader LHARC_SFX_READER;
// ARJ: the file headers after the main header.
extern const ArchiveReader ARJ_READER;
// RAR 4 and 5, 7-Zip, and tar (plain or in one gzip, bzip2 or xz stream) through libarchive,
// which also unpacks their members.
extern const ArchiveReader RAR_READER;
extern const ArchiveReader SEVEN_ZIP_READER;
extern const ArchiveReader TAR_READER;

}  // namespace kestrova
