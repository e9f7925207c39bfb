// libFuzzer target: the LZH catalogue reader on any file.
#include "platform/files.h"
#include "viewer/readers/readers.h"

#include <cstddef>
#include <cstdint>

int fuzz_catalogue_reader(const uint8_t* data, size_t size, int (*read)(kestrova::platform::InputFile&));

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_catalogue_reader(data, size, kestrova::read_lzh_catalogue);
}
