#include "viewer/readers/archive_reading.h"

#include "platform/le_bytes.h"
#include "viewer/readers/readers.h"

#include <cstring>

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
    bool present = file.seek_to(ZOO_TAG_AT) && file.read(tag, sizeof tag) == sizeof tag && get_u32le(tag) == ZOO_TAG;
    file.seek_to(0);
    return present;
}

}  // namespace

bool find_lharc_self_extractor(platform::InputFile& file, int8_t code, SelfExtractor& found)
{
    char bytes[SFX_VERSION_LEN];
    if ((code != CODE_EXE && code != CODE_COM) || !file.seek_to(code == CODE_EXE ? VERSION_AT_EXE : VERSION_AT_COM) ||
        file.read(reinterpret_cast<uint8_t*>(bytes), sizeof bytes) != sizeof bytes)
        return false;
    for (const SfxVersion& version : SFX_VERSIONS) {
        if (std::memcmp(bytes, version.text, SFX_VERSION_LEN) != 0)
            continue;
        std::memcpy(found.version, version.text, sizeof found.version);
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
        return file.seek_to(sfx.lzh_offset);
    case ArchiveFormat::zip:
    case ArchiveFormat::lzh: return file.seek_to(0);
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
    case ArchiveFormat::none: break;
    }
    return ReadEnd::complete;
}

}  // namespace kestrova
