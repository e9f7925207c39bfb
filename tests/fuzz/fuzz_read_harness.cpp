// The whole-archive fuzz target's part: the input as an archive file, listed as the kind of
// a code to a door kit on in-memory devices that answers C at the More prompt, with checks
// on the catalogue it leaves.
#include "fuzz_read_harness.h"

#include "kit/devices.h"
#include "kit/port.h"
#include "platform/screen.h"
#include "records/session_record.h"
#include "support/fakes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace kestrova;

namespace {

// Archives of 255 members stay well below this.
constexpr size_t MAX_INPUT = 1 << 20;

struct Devices {
    testing::FakePort port;
    testing::FakeConsole console;
    platform::ScreenModel screen;
};

Devices& devices()
{
    static Devices* d = [] {
        auto* made = new Devices;
        g_session = SessionRecord{};
        g_session.local_mode = 0;
        g_session.com_port = 1;
        g_session.ansi_mode = 1;
        kit_use(&made->port, &made->console, &made->screen);
        com_open(1, 0);
        made->console.on_idle = [made] {
            const std::string end = "ontinuous? ";
            const std::string& sent = made->port.sent;
            if (sent.size() >= end.size() && sent.compare(sent.size() - end.size(), end.size(), end) == 0 &&
                made->port.input.empty())
                made->port.type("C");
        };
        return made;
    }();
    return *d;
}

bool has_control_byte(const std::string& text)
{
    for (char c : text)
        if (uint8_t(c) < 32 || uint8_t(c) == 127)
            return true;
    return false;
}

}  // namespace

void check_member_names(const Catalogue& catalogue)
{
    if (catalogue.count() > CATALOGUE_SIZE)
        std::abort();
    for (const Member& m : catalogue.members)
        if (has_control_byte(m.shown_name) || has_control_byte(m.listed_name))
            std::abort();
}

int fuzz_on_file(const uint8_t* data, size_t size, const std::function<void(platform::InputFile&)>& use)
{
    if (size > MAX_INPUT)
        return 0;
    static int fd = ::memfd_create("archive", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != ssize_t(size)))
        std::abort();
    platform::InputFile file("/proc/self/fd/" + std::to_string(fd));
    if (!file.is_open())
        std::abort();
    use(file);
    return 0;
}

int fuzz_listing(const uint8_t* data, size_t size, int8_t code)
{
    const ArchiveKind* kind = archive_kind(code);
    if (kind == nullptr)
        return 0;
    Devices& d = devices();
    d.console.idle_polls = 0;   // the fake gives up after so many polls without a local key
    fuzz_on_file(data, size, [kind](platform::InputFile& file) { check_member_names(list_archive(file, *kind)); });
    d.port.take_sent();
    d.console.take_shown();
    return 0;
}
