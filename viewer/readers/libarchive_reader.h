// RAR (4 and 5), 7-Zip and tar (plain, gzip, bzip2, xz) through libarchive: the catalogue
// reader, the signature tests and the extraction of one member into a file.
#pragma once

#include "platform/files.h"
#include "viewer/readers/member.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace kestrova {

enum class LibarchiveFormat {
    rar,         // RAR 4 and RAR 5
    seven_zip,   // 7-Zip
    tar,         // tar, plain or in one gzip, bzip2 or xz stream
};

// The bytes the signature tests look at (a tar header block); a shorter file gives fewer.
constexpr size_t LIBARCHIVE_SIGNATURE_BYTES = 512;

// "Rar!" 1A 07 00 (RAR 4) or "Rar!" 1A 07 01 00 (RAR 5).
bool rar_signature(std::span<const uint8_t> head);
// "7z" BC AF 27 1C.
bool seven_zip_signature(std::span<const uint8_t> head);
// A tar header block whose checksum is right, or the start of a gzip, bzip2 or xz stream
// (what the stream holds shows only when it is read).
bool tar_signature(std::span<const uint8_t> head);
bool libarchive_signature(LibarchiveFormat format, std::span<const uint8_t> head);

// The entries of the archive from the start of the file, read through libarchive with
// only that format (and for tar only those three filters) enabled. Regular files are
// members; directories, links, devices and the like are not.
//
// What each member gets:
//   size         as the entry declares it
//   packed_size  RAR: the packed size of its header; 7-Zip and tar keep none per member
//                (solid blocks, one compressed stream): the size again
//   date, time   RAR 4: the MS-DOS date and time of the header; the others: the entry's
//                mtime as local time (platform::clock()); none: 0
//   crc          RAR: the CRC-32 of the header; 7-Zip and tar: 0
//   method       RAR 4 and 5: "Stored", "Fastest", "Fast", "Normal", "Good", "Best" by the
//                header's method; 7-Zip: "7-Zip" (libarchive does not say which coder);
//                tar: by its stream: "Stored", "GZip", "BZip2", "XZ"
//   encrypted    libarchive marks the entry encrypted, or its RAR 5 header carries a file
//                encryption record (which libarchive passes over)
//   continued    RAR: the header says the data begins in a previous volume or goes on in
//                the next one
//
// encrypted: the archive's headers are encrypted (RAR 4 and 5, 7-Zip), so nothing is listed.
// invalid: libarchive gave up on a header or on the data between two headers, after the
// members read so far (none when the file is not of the format at all).
// no_reader: libarchive is loaded on the first reading (libarchive_calls.h) and could not
// be: nothing is read, and the file is never called damaged.
ReadEnd read_libarchive_catalogue(platform::InputFile& file, LibarchiveFormat format, MemberSink& sink);

enum class ExtractResult {
    ok,             // work_path holds the member's data, exactly its declared size
    cannot_open,    // the archive cannot be opened or is not of the format (or libarchive
                    // cannot be loaded)
    not_found,      // no member has that stored name
    encrypted,      // the member (or the archive's headers) needs a password
    continued,      // the member's data goes on in another volume
    damaged,        // the data cannot be unpacked, or is not of the declared size
    too_large,      // the member is larger than free_bytes_limit
    cannot_write,   // work_path cannot be made or written
    stopped,        // stop_asked said so (the caller has gone)
};

// Asked between blocks of the archive and of the member's data: true ends the work.
using StopAsked = std::function<bool()>;

// Unpack the first member whose stored name (as read_libarchive_catalogue gives it) equals
// stored_name into a new file at work_path: whatever file or symbolic link is left there
// is removed first, never followed. At most the declared size and at most
// free_bytes_limit bytes are written. On any result but ok nothing is left at work_path.
// stop_asked is asked for every block read from the archive and every block written, so
// that a member that takes long to reach or to unpack is given up at once.
ExtractResult extract_libarchive_member(std::string_view archive_path, LibarchiveFormat format,
                                        std::string_view stored_name, std::string_view work_path,
                                        uint64_t free_bytes_limit, const StopAsked& stop_asked);

}  // namespace kestrova
