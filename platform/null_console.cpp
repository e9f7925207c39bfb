#include "platform/null_console.h"

#include "platform/files.h"
#include "platform/signals.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestrova::platform {

namespace {

// Standard error leads somewhere other than the caller's standard input and output.
bool error_output_apart()
{
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0)
        return false;
    return !same_open_file(STDERR_FILENO, STDIN_FILENO) && !same_open_file(STDERR_FILENO, STDOUT_FILENO);
}

}  // namespace

void NullConsole::note(const uint8_t* bytes, size_t n)
{
    static const bool apart = error_output_apart();
    if (!apart)
        return;
    while (n > 0) {
        ssize_t done = ::write(STDERR_FILENO, bytes, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        bytes += done;
        n -= size_t(done);
    }
}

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
