// libFuzzer target: the ZIP catalogue reader on any file.
#include "fuzz_read_harness.h"
#include "viewer/readers/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_catalogue_reader(data, size, kestrova::read_zip_catalogue);
}
