#include "fuzz_read_row.h"

#include "platform/files.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace kestrova;

namespace {

// Archives of 255 members stay well below this.
constexpr size_t MAX_INPUT = 1 << 20;
constexpr uint64_t FREE_BYTES = 1 << 22;
// More than a catalogue takes, so that a reader that does not stop when told shows.
constexpr int MEMBERS_TAKEN = 300;

bool has_control_byte(const std::string& text)
{
    for (char c : text)
        if (uint8_t(c) < 32 || uint8_t(c) == 127)
            return true;
    return false;
}

// Every name within its bound, its faces without control bytes.
class CheckingSink : public MemberSink {
public:
    bool take(Member m) override
    {
        // A UTF-8 name is shown in fewer bytes, never in more.
        if (m.stored_name.size() > MEMBER_NAME_MAX || m.shown_name.size() > m.stored_name.size() ||
            m.listed_name.size() != m.shown_name.size() || (!m.utf8_name && m.shown_name.size() != m.stored_name.size()) ||
            has_control_byte(m.shown_name) || has_control_byte(m.listed_name))
            std::abort();
        if (count == 0)
            first = m.stored_name;
        return ++count < MEMBERS_TAKEN;
    }
    int count = 0;
    std::string first;
};

}  // namespace

int fuzz_reader_row(const uint8_t* data, size_t size, const ArchiveReader& reader, int8_t code)
{
    if (size > MAX_INPUT)
        return 0;
    static int fd = ::memfd_create("archive", 0);
    static const std::string out = "/tmp/kestrova-fuzz-member-" + std::to_string(::getpid());
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != ssize_t(size)))
        std::abort();
    ArchiveStart start;
    if (reader.signature != nullptr)
        reader.signature({data, size < reader.head_bytes ? size : reader.head_bytes}, code, start);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    platform::InputFile file(path);
    if (!file.is_open())
        std::abort();
    CheckingSink sink;
    ReadEnd end = reader.read(file, sink);
    // The libraries are linked into these targets: a reader that cannot be loaded fuzzes nothing.
    if (end == ReadEnd::no_reader || (end == ReadEnd::encrypted && sink.count > 0) ||
        (end == ReadEnd::stopped) != (sink.count == MEMBERS_TAKEN))
        std::abort();
    if (reader.extract != nullptr && sink.count > 0) {
        ExtractResult result = reader.extract(path, 1, sink.first, out, FREE_BYTES, [] { return false; });
        bool left = ::access(out.c_str(), F_OK) == 0;
        if (left != (result == ExtractResult::ok))
            std::abort();
        ::unlink(out.c_str());
    }
    return 0;
}
