// The part every catalogue-reader fuzz target shares: the input as an archive file, a door
// kit on in-memory devices that answers C at the More prompt, and the checks after reading.
#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/port.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "support/fakes.h"
#include "viewer/readers/catalogue.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

// Each name must end inside its field and hold no control byte; the empty slots stay empty.
void check_catalogue(int count)
{
    if (count < 0 || count > CATALOGUE_SIZE || member_count != count)
        std::abort();
    for (int i = 0; i < CATALOGUE_SIZE; ++i) {
        const char* name = catalogue[i].name;
        size_t len = strnlen(name, MEMBER_NAME_FIELD);
        if (len == MEMBER_NAME_FIELD || (i >= count && len != 0))
            std::abort();
        for (size_t k = 0; k < len; ++k)
            if (uint8_t(name[k]) < 32 || uint8_t(name[k]) == 127)
                std::abort();
    }
}

}  // namespace

// Run read on data as the whole archive file.
int fuzz_catalogue_reader(const uint8_t* data, size_t size, int (*read)(platform::InputFile&))
{
    if (size > MAX_INPUT)
        return 0;
    Devices& d = devices();
    d.console.idle_polls = 0;   // the fake gives up after so many polls without a local key
    static int fd = ::memfd_create("archive", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != ssize_t(size)))
        std::abort();
    platform::InputFile file("/proc/self/fd/" + std::to_string(fd));
    if (!file.is_open())
        std::abort();
    check_catalogue(read(file));
    catalogue_release();
    d.port.take_sent();
    d.console.take_shown();
    return 0;
}
