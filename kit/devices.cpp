/*
 * Builds the port, console and screen model on the first call of kit_devices and shares them as
 * one struct, which kit_use and kit_use_charset change in place. The port in it may be a UTF-8
 * wrapper around the caller's line: kit_line looks beneath it, and kit_use_charset puts it on or
 * takes it off. kit_start sets up the console and screen; kit_prepare_exec and kit_prepare_exit
 * flush the output and restore the console.
 */
#include "kit/devices.h"

#include "kit/charset.h"
#include "kit/terminal.h"
#include "platform/signals.h"
#include "platform/lines.h"
#include "platform/null_console.h"

#include <cstring>
#include <memory>
#include <string>

namespace kestrova {

namespace {

// The caller's line is the one KESTROVA_LINE names, else the serial port. With the caller
// on standard input or output there is no console.
KitDevices make_real_devices()
{
    // Static, because the struct returned holds plain pointers to these objects, which must
    // outlive this call.
    static platform::SerialPort serial;
    static platform::TerminalConsole terminal;
    static platform::NullConsole no_console;
    static platform::ScreenModel screen;
    static std::unique_ptr<platform::Line> line;
    std::optional<platform::LineChoice> choice = platform::chosen_line();
    if (choice)
        line = platform::make_line(*choice);
    platform::Port* raw = &serial;
    if (line)
        raw = line.get();
    static Utf8Port utf8_port(*raw);
    platform::Port* port = raw;
    if (charset_from_environment() == Charset::utf8)
        port = &utf8_port;
    platform::Console* console = &terminal;
    if (choice && platform::line_holds_console(*choice))
        console = &no_console;
    return KitDevices{port, console, &screen};
}

}  // namespace

KitDevices& kit_devices()
{
    static KitDevices devices = make_real_devices();
    return devices;
}

platform::Port& kit_line()
{
    platform::Port* port = kit_devices().port;
    if (auto* utf8 = dynamic_cast<Utf8Port*>(port))
        return utf8->line();
    return *port;
}

void kit_use_charset(Charset charset)
{
    static std::unique_ptr<Utf8Port> translation;
    KitDevices& d = kit_devices();
    platform::Port& line = kit_line();
    if (charset == Charset::cp437) {
        d.port = &line;
    } else if (dynamic_cast<Utf8Port*>(d.port) == nullptr) {
        // A port already wrapped is left alone, so a character half decoded is not lost. Here
        // d.port is the bare line, so replacing an older wrapper leaves no pointer to it.
        translation = std::make_unique<Utf8Port>(line);
        d.port = translation.get();
    }
    charset_to_environment(charset);
}

void kit_use(platform::Port* port, platform::Console* console, platform::ScreenModel* screen)
{
    kit_devices() = KitDevices{port, console, screen};
    term_reset_output_state();
}

void kit_start()
{
    platform::install_door_signals();
    KitDevices& d = kit_devices();
    d.console->enter_door_mode();
    std::string redraw = platform::ScreenModel::redraw_sequence(platform::take_handed_screen());
    if (!redraw.empty()) {
        d.screen->feed(redraw);   // the operator's screen is already showing it
        term_note_text_region();
    } else {
        // A blank screen: rows 1 to 23 scroll as a region from the start, as they do from
        // the first clear on, so the status rows have their place.
        scr_set_text_region();
    }
}

void kit_prepare_exec()
{
    // Pending output must go out before the snapshot is taken and the console leaves door mode.
    term_flush();
    KitDevices& d = kit_devices();
    platform::hand_screen_over(d.screen->snapshot());
    d.console->restore();
}

void kit_prepare_exit()
{
    term_flush();
    KitDevices& d = kit_devices();
    if (d.console->is_terminal()) {
        // ESC [ r also moves the cursor home, so ESC 7 and ESC 8 save and restore it. The literal
        // is split because \x1b7 would be read as one hex escape.
        const char* whole_screen_scrolls = "\x1b" "7\x1b[r\x1b" "8";
        d.console->write(reinterpret_cast<const uint8_t*>(whole_screen_scrolls), std::strlen(whole_screen_scrolls));
    }
    d.console->restore();
}

void console_print(const char* text)
{
    term_flush();
    KitDevices& d = kit_devices();
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        // "Ctrl Brk\n" becomes "Ctrl Brk\r\n", so that the next text starts in column 1.
        if (*p == '\n')
            out += '\r';
        out += *p;
    }
    d.console->note(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    d.screen->feed(out);
}

}  // namespace kestrova
