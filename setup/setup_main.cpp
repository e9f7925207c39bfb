// setup: the sysop's full-screen editor of the door's default settings in KESTROVA.CFG.
#include "platform/console.h"
#include "setup/setup_form.h"

#include <poll.h>
#include <signal.h>

namespace {

using namespace kestrova;

// How long one wait for a key lasts before the stop signal is looked at again.
constexpr int KEY_WAIT_MS = 250;

volatile sig_atomic_t stop_signal = 0;

void note_stop(int signal_number) { stop_signal = signal_number; }

// Ctrl-C, a kill or a hang-up end setup without saving; the terminal is restored first.
void install_stop_signals()
{
    struct sigaction sa{};
    sa.sa_handler = note_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;   // no restart: the wait for a key wakes up at once
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::sigaction(signal_number, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

// Keys from the local console, which may be a terminal or a pipe. The console does not
// report the end of its input, so it is told by standard input being readable while the
// console finds nothing to read.
class ConsoleKeys : public KeySource {
public:
    explicit ConsoleKeys(platform::Console& console) : console_(console) {}

    int next_key() override
    {
        for (;;) {
            if (stop_signal != 0)
                return KEY_END;
            if (console_.key_waiting()) {
                int code = console_.read_key();
                if (code >= 0)
                    return code;
                continue;   // an unknown escape sequence was swallowed
            }
            pollfd p{0, POLLIN, 0};
            if (::poll(&p, 1, KEY_WAIT_MS) > 0 && !console_.key_waiting())
                return KEY_END;
        }
    }

private:
    platform::Console& console_;
};

}  // namespace

int main()
{
    install_stop_signals();
    platform::TerminalConsole console;
    console.enter_door_mode();
    FormScreen screen(console);
    ConsoleKeys keys(console);
    SetupEnd end = run_setup(screen, keys);
    console.restore();
    if (stop_signal != 0) {
        ::signal(stop_signal, SIG_DFL);
        ::raise(stop_signal);
    }
    return end == SetupEnd::saved ? 0 : 1;
}
