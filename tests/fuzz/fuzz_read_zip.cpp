// libFuzzer target: the ZIP reader on any file.
#include "fuzz_read_row.h"
#include "viewer/readers/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_reader_row(data, size, kestrova::ZIP_READER, 4);
}
