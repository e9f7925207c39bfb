// RAR 4 and RAR 5 block headers, read by our own code beside libarchive: what a file header
// says that libarchive keeps to itself (method, CRC, packed size, volumes) or passes over
// (RAR 5 file encryption), and whether the headers are encrypted.
#pragma once

#include "viewer/readers/archive_bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrova {

// "Rar!" 1A 07 00 (RAR 4) or "Rar!" 1A 07 01 00 (RAR 5) at the start of the file.
enum class RarVersion { none, rar4, rar5 };
constexpr size_t RAR_SIGNATURE_BYTES = 8;
RarVersion rar_version(std::span<const uint8_t> head);

// What a RAR file header says beyond what libarchive hands on.
struct RarFacts {
    bool encrypted = false;
    bool continued = false;
    const char* method = "Unknown";
    uint32_t crc = 0;
    int64_t packed = 0;
    bool dos_stamp = false;   // RAR 4: date and time as MS-DOS keeps them
    uint16_t date = 0;
    uint16_t time = 0;
};

enum class RarWalk { file_header, headers_encrypted, lost };

// Walk the blocks of an archive of version from at (the start of the file, or the end of
// the previous file's data) to the next file header and fill facts from it.
// headers_encrypted: the main header says every later header is encrypted (RAR 4), or an
// encryption header comes first (RAR 5). lost: no file header within a few blocks, or a
// block that does not fit the file.
RarWalk walk_rar(ArchiveBytes& bytes, RarVersion version, int64_t at, RarFacts& facts);

}  // namespace kestrova
