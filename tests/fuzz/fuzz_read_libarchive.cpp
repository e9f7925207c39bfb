// libFuzzer target: the RAR, 7-Zip and tar readers through libarchive, their tests on the
// file's head and the extraction of the first member. Input: a format byte (0 RAR, 1 7-Zip,
// 2 tar), then the whole file.
#include "fuzz_read_row.h"
#include "viewer/readers/readers.h"

using namespace kestrova;

// libarchive asks for whatever a damaged header claims (a 7-Zip header can ask for petabytes)
// and copes when it gets nothing, as it does from the C library: let the sanitizer's malloc
// answer such requests with nullptr too, instead of ending the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    struct Format {
        const ArchiveReader& reader;
        int8_t code;
    };
    static const Format FORMATS[] = {{RAR_READER, 12}, {SEVEN_ZIP_READER, 13}, {TAR_READER, 14}};
    if (size < 1 || data[0] >= std::size(FORMATS))
        return 0;
    const Format& format = FORMATS[data[0]];
    return fuzz_reader_row(data + 1, size - 1, format.reader, format.code);
}
