// libFuzzer target: the ARJ reader and its signature test on any file.
#include "platform/files.h"
#include "viewer/readers/arj_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kestrova;

namespace {

// Archives of 255 members stay well below this.
constexpr size_t MAX_INPUT = 1 << 20;

// Every name within its bound, and shown without control bytes.
class CheckingSink : public MemberSink {
public:
    bool take(Member m) override
    {
        if (m.stored_name.size() > MEMBER_NAME_MAX || m.shown_name.size() != m.stored_name.size() ||
            m.listed_name.size() != m.stored_name.size())
            std::abort();
        for (char c : m.shown_name)
            if (uint8_t(c) < 32 || uint8_t(c) == 127)
                std::abort();
        return ++count < 300;
    }
    int count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MAX_INPUT)
        return 0;
    static int fd = ::memfd_create("archive", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != ssize_t(size)))
        std::abort();
    arj_signature({data, size < ARJ_SIGNATURE_BYTES ? size : ARJ_SIGNATURE_BYTES});
    platform::InputFile file("/proc/self/fd/" + std::to_string(fd));
    if (!file.is_open())
        std::abort();
    CheckingSink sink;
    ReadEnd end = read_arj_catalogue(file, sink);
    if (end == ReadEnd::encrypted || (end == ReadEnd::stopped) != (sink.count == 300))
        std::abort();
    return 0;
}
