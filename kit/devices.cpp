#include "kit/devices.h"

#include "kit/charset.h"
#include "kit/terminal.h"

#include <cstring>
#include <string>

namespace kestrova {

namespace {

KitDevices make_real_devices()
{
    static platform::SerialPort port;
    static Utf8Port utf8_port(port);
    static platform::TerminalConsole console;
    static platform::ScreenModel screen;
    platform::Port* line = &port;
    if (charset_from_environment() == Charset::utf8)
        line = &utf8_port;
    return KitDevices{line, &console, &screen};
}

}  // namespace

KitDevices& kit_devices()
{
    static KitDevices devices = make_real_devices();
    return devices;
}

void kit_use(platform::Port* port, platform::Console* console, platform::ScreenModel* screen)
{
    kit_devices() = KitDevices{port, console, screen};
    term_reset_output_state();
}

void kit_start()
{
    platform::install_break_signal();
    KitDevices& d = kit_devices();
    d.console->enter_door_mode();
    std::string redraw = platform::ScreenModel::redraw_sequence(platform::take_handed_screen());
    if (!redraw.empty())
        d.screen->feed(redraw);   // the operator's screen is already showing it
}

void kit_prepare_exec()
{
    KitDevices& d = kit_devices();
    platform::hand_screen_over(d.screen->snapshot());
    d.console->restore();
}

void kit_prepare_exit()
{
    KitDevices& d = kit_devices();
    if (d.console->is_terminal()) {
        const char* whole_screen_scrolls = "\x1b" "7\x1b[r\x1b" "8";
        d.console->write(reinterpret_cast<const uint8_t*>(whole_screen_scrolls), std::strlen(whole_screen_scrolls));
    }
    d.console->restore();
}

void console_print(const char* text)
{
    KitDevices& d = kit_devices();
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n')
            out += '\r';
        out += *p;
    }
    d.console->write(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    d.screen->feed(out);
}

}  // namespace kestrova
