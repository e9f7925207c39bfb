// libFuzzer target: an archive listed as the kind of its archive-type code, with each
// kind's test on the file's bytes (the ARC marker, the ZOO tag, the self-extracting LHarc
// programs) and the listing. Input: the code byte, then the whole file.
#include "fuzz_read_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    return fuzz_listing(data + 1, size - 1, int8_t(data[0]));
}
