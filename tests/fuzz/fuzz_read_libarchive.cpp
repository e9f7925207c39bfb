// libFuzzer target: the 7-Zip reader through libarchive, its test on the file's head and the
// extraction of the first member.
#include "fuzz_read_row.h"
#include "viewer/readers/readers.h"

// libarchive asks for whatever a damaged header claims (a 7-Zip header can ask for petabytes)
// and copes when it gets nothing, as it does from the C library: let the sanitizer's malloc
// answer such requests with nullptr too, instead of ending the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_reader_row(data, size, kestrova::SEVEN_ZIP_READER, 13);
}
