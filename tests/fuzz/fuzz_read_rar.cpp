// libFuzzer target: the RAR 4 and RAR 5 catalogue reader on any file, its test on the file's
// head and the extraction of the first member.
#include "fuzz_read_row.h"
#include "viewer/readers/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_reader_row(data, size, kestrova::RAR_READER, 12);
}
