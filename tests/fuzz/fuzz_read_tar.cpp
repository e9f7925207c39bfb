// libFuzzer target: the tar catalogue reader on any file (plain, or a gzip, bzip2 or xz
// stream decoded as it is read), its test on the file's head and the extraction of the first
// member.
#include "fuzz_read_row.h"
#include "viewer/readers/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_reader_row(data, size, kestrova::TAR_READER, 14);
}
