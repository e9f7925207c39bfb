#include "platform/null_console.h"

#include <poll.h>
#include <unistd.h>

namespace kestrova::platform {

void NullConsole::wait_for_input(int other_fd, int timeout_ms)
{
    if (other_fd < 0) {
        ::usleep(useconds_t(timeout_ms) * 1000);
        return;
    }
    pollfd p{other_fd, POLLIN, 0};
    ::poll(&p, 1, timeout_ms);
}

}  // namespace kestrova::platform
