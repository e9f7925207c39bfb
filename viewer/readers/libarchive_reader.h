// Reading an archive through libarchive: the catalogue (7-Zip, whose headers are packed
// like its data) and the extraction of one member (7-Zip, RAR and tar), for a format
// described by what libarchive needs of it. Each format's row (seven_zip_reader.cpp,
// rar_reader.cpp, tar_reader.cpp) hands its LibarchiveFormat to these.
#pragma once

#include "platform/files.h"
#include "viewer/readers/archive_reader.h"
#include "viewer/readers/libarchive_calls.h"
#include "viewer/readers/member.h"

#include <cstdint>
#include <string_view>

namespace kestrova {

// What one format asks of a reading through libarchive.
struct LibarchiveFormat {
    // Turn on libarchive's reader of the format (and of the filters its files come in).
    void (*enable)(const LibarchiveCalls& la, struct archive* a);
    // The method every member shows, by the first bytes of the file.
    const char* (*method)(std::span<const uint8_t> head);
    // Whether a gzip, bzip2 or xz stream that holds the format is decoded here
    // (stream_decoder.h) and libarchive handed what it holds: a stream cut short then still
    // gives the members before the cut. Where the decompressor cannot be loaded, libarchive's
    // own filter (enabled too) reads the stream.
    bool decodes_streams = false;
};

// The entries of the archive from the start of the file, read through libarchive with
// only the format enabled. Regular files are members; directories, links, devices and the
// like are not. Each member's size is as the entry declares it, its packed size the size
// again (libarchive keeps none per entry), its date and time the entry's mtime as local
// time (platform::clock(); none: 0), its CRC 0, its method the format's.
//
// encrypted: the archive's headers are encrypted, so nothing is listed.
// invalid: libarchive gave up on a header or on the data between two headers, after the
// members read so far (none when the file is not of the format at all).
// no_reader: libarchive is loaded on the first reading (libarchive_calls.h) and could not
// be: nothing is read, and the file is never called damaged.
ReadEnd read_libarchive_catalogue(platform::InputFile& file, const LibarchiveFormat& format, MemberSink& sink);

// The in-process extraction (archive_reader.h) of a member of the format. stop_asked is
// asked for every block read from the archive and every block written, so that a member
// that takes long to reach or to unpack is given up at once.
ExtractResult extract_libarchive_member(std::string_view archive_path, const LibarchiveFormat& format, int number,
                                        std::string_view stored_name, std::string_view work_path,
                                        uint64_t free_bytes_limit, const StopAsked& stop_asked);

// The catalogue reader and the extraction of a format's row, for a LibarchiveFormat.
template <const LibarchiveFormat& FORMAT>
ReadEnd read_through_libarchive(platform::InputFile& file, MemberSink& sink)
{
    return read_libarchive_catalogue(file, FORMAT, sink);
}

template <const LibarchiveFormat& FORMAT>
ExtractResult extract_through_libarchive(std::string_view archive_path, int number, std::string_view stored_name,
                                         std::string_view work_path, uint64_t free_bytes_limit,
                                         const StopAsked& stop_asked)
{
    return extract_libarchive_member(archive_path, FORMAT, number, stored_name, work_path, free_bytes_limit,
                                     stop_asked);
}

}  // namespace kestrova
