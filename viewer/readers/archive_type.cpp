/*
 * Turns a file name into an archive-type code, the code into a reader, and runs that reader with
 * the file placed where its data begins. The code is also the row number in TYPE_BY_CODE, which
 * ties the tables and the .exe and .com constants together. read_archive_catalogue does the whole
 * dispatch and stores the result in the shared member_count as well as returning it.
 */
#include "viewer/readers/archive_type.h"

#include "viewer/readers/catalogue.h"
#include "viewer/readers/readers.h"

#include <cstring>

namespace kestrova {
namespace {

struct NameRule {
    const char* text;
    int8_t code;
};
// The order decides when a path holds several of these texts: "tools.exe.zip" gives 4, because
// .zip is tried before .exe.
constexpr NameRule TYPE_BY_NAME[] = {
    {".pak", 2}, {".zip", 4}, {".zoo", 5}, {".lzh", 6}, {".exe", 9}, {".com", 10},
};

constexpr ArchiveType NO_ARCHIVE = {nullptr, CatalogueReader::none};
// Rows are found by position, so the empty rows 7 and 8 must stay to keep the self-extracting
// programs at 9 and 10.
constexpr ArchiveType TYPE_BY_CODE[] = {
    {"Pkxarc", CatalogueReader::arc},     // 0
    {"Pkunpak", CatalogueReader::arc},    // 1
    {"Pak", CatalogueReader::arc},        // 2
    {"Arc", CatalogueReader::arc},        // 3
    {"Pkunzip", CatalogueReader::zip},    // 4
    {"Zoo", CatalogueReader::zoo},        // 5
    {"Lharc", CatalogueReader::lzh},      // 6
    NO_ARCHIVE,                           // 7
    NO_ARCHIVE,                           // 8
    {"LHSFX", CatalogueReader::lzh_self_extracting},   // 9, .exe
    {"LHSFX", CatalogueReader::lzh_self_extracting},   // 10, .com
};
constexpr int8_t CODE_EXE = 9;
constexpr int8_t CODE_COM = 10;

constexpr uint8_t ARC_MARKER = 26;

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

}  // namespace

int8_t archive_type_by_name(const char* path, int8_t current)
{
    for (const NameRule& rule : TYPE_BY_NAME)
        if (std::strstr(path, rule.text) != nullptr)
            return rule.code;
    return current;
}

ArchiveType archive_type_by_code(int8_t code)
{
    // The limit follows the table's length: with eleven rows, codes 0 to 10 pass.
    if (code < 0 || size_t(code) >= sizeof TYPE_BY_CODE / sizeof TYPE_BY_CODE[0])
        return NO_ARCHIVE;
    return TYPE_BY_CODE[code];
}

bool arc_marker_present(platform::InputFile& file)
{
    file.seek_to(0);
    bool present = file.read_byte() == ARC_MARKER;
    file.seek_to(0);
    return present;
}

bool find_lharc_self_extractor(platform::InputFile& file, int8_t code, SelfExtractor& found)
{
    bool known = false;
    char bytes[SFX_VERSION_LEN];
    // The short-circuit order keeps bytes from being compared unless the code fits and all six
    // bytes were read.
    if ((code == CODE_EXE || code == CODE_COM) && file.seek_to(code == CODE_EXE ? VERSION_AT_EXE : VERSION_AT_COM) &&
        file.read(reinterpret_cast<uint8_t*>(bytes), sizeof bytes) == sizeof bytes) {
        for (const SfxVersion& version : SFX_VERSIONS) {
            if (std::memcmp(bytes, version.text, SFX_VERSION_LEN) != 0)
                continue;
            std::memcpy(found.version, version.text, sizeof found.version);
            // For "1.13S " in an .exe program this is 1263 + 32 = 1295.
            found.lzh_offset = version.com_data_offset + (code == CODE_EXE ? EXE_DATA_SHIFT : 0);
            known = true;
            break;
        }
    }
    return known;
}

int read_archive_catalogue(platform::InputFile& file, int8_t code, SelfExtractor* self_extractor)
{
    int count = 0;
    // A local copy supplies the data offset even when the caller passes nullptr, and leaves the
    // caller's structure alone when no version is recognised.
    SelfExtractor sfx{};
    switch (archive_type_by_code(code).reader) {
    case CatalogueReader::arc:
        // The test puts the file back at its start, so this case needs no seek before the reader.
        if (arc_marker_present(file))
            count = read_arc_catalogue(file);
        break;
    case CatalogueReader::zip:
        file.seek_to(0);
        count = read_zip_catalogue(file);
        break;
    case CatalogueReader::zoo:
        file.seek_to(0);
        count = read_zoo_catalogue(file);
        break;
    case CatalogueReader::lzh:
        file.seek_to(0);
        count = read_lzh_catalogue(file);
        break;
    case CatalogueReader::lzh_self_extracting:
        if (find_lharc_self_extractor(file, code, sfx)) {
            if (self_extractor != nullptr)
                *self_extractor = sfx;
            // Recognising the version leaves the position just behind its text, at 56 in an .exe
            // program, so the reader needs this seek.
            file.seek_to(sfx.lzh_offset);
            count = read_lzh_catalogue(file);
        }
        break;
    case CatalogueReader::none:
        break;
    }
    // Set on every path, so a refused file leaves 0 here and not the count of an earlier archive.
    // CATALOGUE_SIZE is 255, the most a uint8_t holds; a larger table needs a wider counter.
    member_count = uint8_t(count);
    return count;
}

}  // namespace kestrova
