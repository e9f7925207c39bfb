// libFuzzer target: the RAR, 7-Zip and tar reader through libarchive, and the extraction of
// the first member. Input: a format byte (0 RAR, 1 7-Zip, 2 tar), then the whole file.
#include "platform/files.h"
#include "viewer/readers/libarchive_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kestrova;

namespace {

constexpr size_t MAX_INPUT = 1 << 20;
constexpr uint64_t FREE_BYTES = 1 << 22;

class CheckingSink : public MemberSink {
public:
    bool take(Member m) override
    {
        if (m.stored_name.size() > MEMBER_NAME_MAX || m.shown_name.size() != m.stored_name.size())
            std::abort();
        for (char c : m.shown_name)
            if (uint8_t(c) < 32 || uint8_t(c) == 127)
                std::abort();
        if (first.empty())
            first = m.stored_name;
        return ++count < 300;
    }
    int count = 0;
    std::string first;
};

}  // namespace

// libarchive asks for whatever a damaged header claims (a 7-Zip header can ask for petabytes)
// and copes when it gets nothing, as it does from the C library: let the sanitizer's malloc
// answer such requests with nullptr too, instead of ending the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > MAX_INPUT || data[0] > 2)
        return 0;
    auto format = LibarchiveFormat(data[0]);
    ++data;
    --size;
    static int fd = ::memfd_create("archive", 0);
    static const std::string out = "/tmp/kestrova-fuzz-member-" + std::to_string(::getpid());
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != ssize_t(size)))
        std::abort();
    libarchive_signature(format, {data, size < LIBARCHIVE_SIGNATURE_BYTES ? size : LIBARCHIVE_SIGNATURE_BYTES});
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    platform::InputFile file(path);
    if (!file.is_open())
        std::abort();
    CheckingSink sink;
    ReadEnd end = read_libarchive_catalogue(file, format, sink);
    // libarchive is linked into this target: a table that cannot be loaded would fuzz nothing.
    if (end == ReadEnd::no_reader)
        std::abort();
    if ((end == ReadEnd::encrypted && sink.count > 0) || (end == ReadEnd::stopped) != (sink.count == 300))
        std::abort();
    if (sink.count > 0) {
        ExtractResult result = extract_libarchive_member(path, format, sink.first, out, FREE_BYTES, [] { return false; });
        bool left = ::access(out.c_str(), F_OK) == 0;
        if (left != (result == ExtractResult::ok))
            std::abort();
        ::unlink(out.c_str());
    }
    return 0;
}
