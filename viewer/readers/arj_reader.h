// ARJ: the catalogue reader and the signature test.
#pragma once

#include "platform/files.h"
#include "viewer/readers/member.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrova {

// The bytes arj_signature needs to check the whole main header; a shorter file gives fewer.
constexpr size_t ARJ_SIGNATURE_BYTES = 2608;

// Whether the first bytes of a file are an ARJ main header: the header id, a basic header
// size ARJ allows, the main header's file type and, when head holds it all, its CRC-32.
bool arj_signature(std::span<const uint8_t> head);

// Every file header from the start of the file, after the main header: binary and text
// files are members; directories, volume and chapter labels are not. Sizes, MS-DOS date and
// time (converted from the seconds that ARJ for UNIX writes), CRC-32 and method as the
// headers give them. invalid: a header that is cut short, fails its CRC or is not a header.
ReadEnd read_arj_catalogue(platform::InputFile& file, MemberSink& sink);

}  // namespace kestrova
