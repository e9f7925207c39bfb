// setup: the sysop's full-screen editor of the door's default settings in KESTROVA.CFG.
#include "platform/console.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "setup/setup_form.h"

namespace {

using namespace kestrova;

// Ctrl-C, a kill or a hang-up end setup without saving; the terminal is restored first.
bool stopped() { return platform::break_signal_noted() || platform::hangup_signalled(); }

// Keys from the local console, which may be a terminal or a pipe. A wait sleeps until a key
// or a signal comes; the end of the console's input ends the form.
class ConsoleKeys : public KeySource {
public:
    explicit ConsoleKeys(platform::TerminalConsole& console) : console_(console) {}

    int next_key() override
    {
        for (;;) {
            if (stopped())
                return KEY_END;
            if (console_.key_waiting()) {
                int code = console_.read_key();
                if (code >= 0)
                    return code;
                continue;   // an unknown escape sequence was swallowed
            }
            if (!console_.input_open())
                return KEY_END;
            console_.wait_for_input(-1, -1);
        }
    }

private:
    platform::TerminalConsole& console_;
};

}  // namespace

int main()
{
    platform::install_door_signals();
    platform::TerminalConsole console;
    console.enter_door_mode();
    FormScreen screen(console);
    ConsoleKeys keys(console);
    SetupEnd end = run_setup(screen, keys);
    console.restore();
    if (stopped())
        platform::end_by_signal(platform::last_ending_signal());
    return end == SetupEnd::saved ? 0 : 1;
}
