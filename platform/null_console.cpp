#include "platform/null_console.h"

#include "platform/signals.h"

#include <poll.h>
#include <unistd.h>

namespace kestrova::platform {

void NullConsole::wait_for_input(int other_fd, int timeout_ms)
{
    // The line, and a signal of the call, wake the wait.
    pollfd p[2] = {{other_fd, POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}};
    if (other_fd < 0 && p[1].fd < 0 && timeout_ms < 0)
        return;   // nothing could ever wake this wait
    ::poll(p, 2, timeout_ms);
    drain_signal_wake();
}

}  // namespace kestrova::platform
