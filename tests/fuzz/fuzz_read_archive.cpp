// libFuzzer target: an archive listed as the kind of its archive-type code, with each
// kind's test on the file's bytes (the ARC marker, the ZOO tag, the self-extracting LHarc
// programs, the ARJ, RAR, 7-Zip and tar signatures) and the listing. Input: the code byte,
// then the whole file.
#include "fuzz_read_harness.h"

// Codes 12 to 14 list through libarchive, which asks for whatever a damaged header claims (a
// 7-Zip header can ask for petabytes) and copes when it gets nothing, as it does from the C
// library: let the sanitizer's malloc answer such requests with nullptr too.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    return fuzz_listing(data + 1, size - 1, int8_t(data[0]));
}
