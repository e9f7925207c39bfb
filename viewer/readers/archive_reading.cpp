/*
 * Chooses the signature test and the catalogue reader for an archive by its kind's format.
 * archive_signature has to run and succeed before read_catalogue, because it leaves the file
 * position where reading begins and read_catalogue does no seeking of its own; for a
 * self-extracting program that position lies inside the file. libarchive_format is the one list of
 * formats handed to libarchive, shared by catalogue reading and extract_in_process.
 */
#include "viewer/readers/archive_reading.h"

#include "platform/le_bytes.h"
#include "viewer/readers/arj_reader.h"
#include "viewer/readers/libarchive_reader.h"
#include "viewer/readers/readers.h"

#include <cstring>
#include <optional>
#include <vector>

namespace kestrova {

namespace {

constexpr int8_t CODE_EXE = 9;
constexpr int8_t CODE_COM = 10;

constexpr uint8_t ARC_MARKER = 26;

constexpr int64_t ZOO_TAG_AT = 20;
constexpr uint32_t ZOO_TAG = 0xFDC4A7DC;

// The version text sits at a fixed place in the program; the LZH data of a .exe program
// begins 32 bytes later than that of the .com program of the same version.
constexpr int64_t VERSION_AT_EXE = 50;
constexpr int64_t VERSION_AT_COM = 18;
constexpr int64_t EXE_DATA_SHIFT = 32;

struct SfxVersion {
    char text[SFX_VERSION_LEN + 1];
    int64_t com_data_offset;
};
constexpr SfxVersion SFX_VERSIONS[] = {
    {" 1.00 ", 1290},
    {"1.12bS", 1260},
    {"1.13S ", 1263},
};

bool arc_marker_present(platform::InputFile& file)
{
    file.seek_to(0);
    bool present = file.read_byte() == ARC_MARKER;
    file.seek_to(0);
    return present;
}

bool zoo_tag_present(platform::InputFile& file)
{
    uint8_t tag[4];
    // The order of the && terms matters: tag holds nothing until four bytes are read, so a file
    // shorter than 24 bytes fails before get_u32le looks at it.
    bool present = file.seek_to(ZOO_TAG_AT) && file.read(tag, sizeof tag) == sizeof tag && get_u32le(tag) == ZOO_TAG;
    file.seek_to(0);
    return present;
}

// At most n bytes from the start of the file, which is left at its start.
std::vector<uint8_t> head_of(platform::InputFile& file, size_t n)
{
    std::vector<uint8_t> head(n);
    // Shrinks the vector to what was really read, or to nothing after a failed seek, so that the
    // signature tests judge the true length and not zero padding.
    head.resize(file.seek_to(0) ? file.read(head.data(), n) : 0);
    file.seek_to(0);
    return head;
}

// The format libarchive reads a kind's archives with, for the kinds it reads.
std::optional<LibarchiveFormat> libarchive_format(ArchiveFormat format)
{
    switch (format) {
    case ArchiveFormat::rar: return LibarchiveFormat::rar;
    case ArchiveFormat::seven_zip: return LibarchiveFormat::seven_zip;
    case ArchiveFormat::tar: return LibarchiveFormat::tar;
    default: return std::nullopt;
    }
}

}  // namespace

bool find_lharc_self_extractor(platform::InputFile& file, int8_t code, SelfExtractor& found)
{
    char bytes[SFX_VERSION_LEN];
    // The code is tested first because the choice of position treats whatever is not .exe as .com.
    if ((code != CODE_EXE && code != CODE_COM) || !file.seek_to(code == CODE_EXE ? VERSION_AT_EXE : VERSION_AT_COM) ||
        file.read(reinterpret_cast<uint8_t*>(bytes), sizeof bytes) != sizeof bytes)
        return false;
    for (const SfxVersion& version : SFX_VERSIONS) {
        // bytes has no terminating NUL, hence a comparison of exactly six bytes; the spaces in the
        // table entries count.
        if (std::memcmp(bytes, version.text, SFX_VERSION_LEN) != 0)
            continue;
        // Copies seven bytes, the NUL included. found is written only after a match and is
        // untouched when the answer is false.
        std::memcpy(found.version, version.text, sizeof found.version);
        // For "1.12bS" a .com program gives 1260 and an .exe program 1260 + 32 = 1292.
        found.lzh_offset = version.com_data_offset + (code == CODE_EXE ? EXE_DATA_SHIFT : 0);
        return true;
    }
    return false;
}

bool archive_signature(platform::InputFile& file, const ArchiveKind& kind, SelfExtractor& sfx)
{
    switch (kind.format) {
    case ArchiveFormat::arc: return arc_marker_present(file);
    case ArchiveFormat::zoo: return zoo_tag_present(file);
    case ArchiveFormat::lzh_self_extracting:
        if (!find_lharc_self_extractor(file, kind.code, sfx))
            return false;
        // A failed seek answers false although sfx is already filled, so sfx alone does not show
        // success.
        return file.seek_to(sfx.lzh_offset);
    case ArchiveFormat::zip:
    case ArchiveFormat::lzh: return file.seek_to(0);
    case ArchiveFormat::arj: return arj_signature(head_of(file, ARJ_SIGNATURE_BYTES));
    case ArchiveFormat::rar: return rar_signature(head_of(file, LIBARCHIVE_SIGNATURE_BYTES));
    case ArchiveFormat::seven_zip: return seven_zip_signature(head_of(file, LIBARCHIVE_SIGNATURE_BYTES));
    case ArchiveFormat::tar: return tar_signature(head_of(file, LIBARCHIVE_SIGNATURE_BYTES));
    case ArchiveFormat::none: return false;
    }
    return false;
}

ReadEnd read_catalogue(platform::InputFile& file, const ArchiveKind& kind, MemberSink& sink)
{
    switch (kind.format) {
    case ArchiveFormat::arc: return read_arc_catalogue(file, sink);
    case ArchiveFormat::zip: return read_zip_catalogue(file, sink);
    case ArchiveFormat::zoo: return read_zoo_catalogue(file, sink);
    case ArchiveFormat::lzh:
    case ArchiveFormat::lzh_self_extracting: return read_lzh_catalogue(file, sink);
    case ArchiveFormat::arj: return read_arj_catalogue(file, sink);
    case ArchiveFormat::rar:
    case ArchiveFormat::seven_zip:
    // The dereference relies on libarchive_format having a value for each format named here; a
    // format added to these cases needs its entry there too.
    case ArchiveFormat::tar: return read_libarchive_catalogue(file, *libarchive_format(kind.format), sink);
    case ArchiveFormat::none: break;
    }
    // The sink is never called for this kind, so the caller sees an empty catalogue, not an
    // invalid one.
    return ReadEnd::complete;
}

ExtractResult extract_in_process(const ArchiveKind& kind, std::string_view archive, std::string_view stored_name,
                                 std::string_view work_path, uint64_t free_bytes_limit, const StopAsked& stop_asked)
{
    std::optional<LibarchiveFormat> format = libarchive_format(kind.format);
    if (!format)
        return ExtractResult::cannot_open;
    return extract_libarchive_member(archive, *format, stored_name, work_path, free_bytes_limit, stop_asked);
}

}  // namespace kestrova
