// RAR 4 and RAR 5 catalogues, read by our own walk of the block headers: names, sizes,
// packed sizes, times, CRCs, methods, encryption and volumes. Which headers make members,
// and their names and sizes, are as libarchive (which unpacks a member) reads them, so that
// a member's number in the catalogue is its number there.
#pragma once

#include "platform/files.h"
#include "viewer/readers/member.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrova {

// "Rar!" 1A 07 00 (RAR 4) or "Rar!" 1A 07 01 00 (RAR 5) at the start of the file.
enum class RarVersion { none, rar4, rar5 };
constexpr size_t RAR_SIGNATURE_BYTES = 8;
RarVersion rar_version(std::span<const uint8_t> head);

// Hand each member of the RAR archive in file to the sink, in the archive's order.
// encrypted: the headers are encrypted (RAR 4's main header says so, or RAR 5's encryption
// header comes first), so nothing can be listed. invalid: a block that fails its CRC, does
// not fit the file or is of no known kind, after the members before it.
ReadEnd read_rar_members(platform::InputFile& file, MemberSink& sink);

}  // namespace kestrova
