/*
 * Turns asynchronous signals into flags that ordinary code checks, plus a byte in a pipe that ends
 * a poll early. Each flag is set before the byte is written, so whoever wakes finds it set. A
 * break is cleared when taken; a hang-up stays noted.
 */
#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace kestrova::platform {

namespace {

volatile sig_atomic_t break_noted = 0;
volatile sig_atomic_t hangup_noted = 0;
volatile sig_atomic_t last_signal = 0;
int wake_pipe[2] = {-1, -1};

void wake()
{
    if (wake_pipe[1] >= 0) {
        // write may change errno, and the interrupted code must get its own value back.
        int saved = errno;
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], &c, 1);
        errno = saved;
    }
}

void note_break(int s)
{
    break_noted = 1;
    last_signal = s;
    wake();
}
void note_hangup(int s)
{
    hangup_noted = 1;
    last_signal = s;
    wake();
}
void note_child(int) { wake(); }

void handle(int signal_number, void (*handler)(int))
{
    struct sigaction sa;
    // This leaves sa_flags 0, without SA_RESTART, so a blocking call can fail with EINTR.
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    ::sigaction(signal_number, &sa, nullptr);
}

}  // namespace

void install_door_signals()
{
    // Non-blocking at both ends: a full pipe drops the byte instead of stalling the handler, and
    // an empty one ends drain_signal_wake's loop.
    if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    handle(SIGINT, note_break);
    handle(SIGTERM, note_hangup);
    handle(SIGHUP, note_hangup);
    handle(SIGQUIT, note_hangup);
    handle(SIGCHLD, note_child);
    ::signal(SIGPIPE, SIG_IGN);
}

bool take_break_signal()
{
    if (!break_noted)
        return false;
    break_noted = 0;
    return true;
}

bool break_signal_noted() { return break_noted != 0; }

int last_ending_signal() { return last_signal; }

bool hangup_signalled() { return hangup_noted != 0; }

int signal_wake_fd() { return wake_pipe[0]; }

void drain_signal_wake()
{
    char buf[64];
    while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
}

void hold_ending_signals()
{
    // Blocked signals stay pending.
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace kestrova::platform
