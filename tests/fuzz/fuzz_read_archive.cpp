// libFuzzer target: the choice of reader by archive-type code, with the ARC marker test and
// the self-extracting LHarc programs. Input: the code byte, then the whole file.
#include "platform/files.h"
#include "viewer/readers/archive_type.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

int fuzz_catalogue_reader(const uint8_t* data, size_t size, int (*read)(kestrova::platform::InputFile&));

namespace {

int8_t g_code = 0;

int read_by_code(kestrova::platform::InputFile& file)
{
    kestrova::SelfExtractor sfx{};
    int count = kestrova::read_archive_catalogue(file, g_code, &sfx);
    if (count > 0 && (g_code == 9 || g_code == 10) && std::strlen(sfx.version) != kestrova::SFX_VERSION_LEN)
        std::abort();
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    g_code = int8_t(data[0]);
    return fuzz_catalogue_reader(data + 1, size - 1, read_by_code);
}
