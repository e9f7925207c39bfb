#include "kit/caller_terminal.h"

#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/door_exit.h"
#include "kit/port.h"
#include "kit/terminal.h"
#include "platform/clock.h"
#include "platform/process.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kestrova {

namespace {

constexpr platform::TerminalSize USUAL_SIZE{80, 25};
// The rows of a page the More prompt does not count: its own, and the one it scrolls up.
constexpr int ROWS_BESIDE_A_PAGE = 2;

// U+2302 (the house): one narrow character to a UTF-8 terminal, in every East Asian width
// setting too, but its three bytes E2 8C 82 are three letters (Γîé) to a code page 437
// terminal, and to a host that turns each byte above 127 into UTF-8 on its way.
constexpr const char* TEST_CHARACTER = "\xe2\x8c\x82";
// Where the first report finds the cursor after the test character, which starts column 1.
constexpr int COLUMN_AFTER_ONE_CHARACTER = 2;
// How often the wait for the answer looks for a signal and the carrier.
constexpr int LOOK_MS = 50;

std::optional<platform::TerminalSize> size_from_text(const std::string& text)
{
    int columns = 0, rows = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%dx%d%c", &columns, &rows, &end) != 2)
        return std::nullopt;
    return usable_terminal_size({columns, rows});
}

std::string size_text(platform::TerminalSize size)
{
    return std::to_string(size.columns) + "x" + std::to_string(size.rows);
}

// The reports that came for the probe, up to expected of them, waiting bound_ms at most.
std::vector<CursorReport> wait_for_reports(size_t expected, int64_t bound_ms)
{
    std::vector<CursorReport> got;
    int64_t end = platform::monotonic_ms() + bound_ms;
    for (;;) {
        check_break();
        check_hangup();
        com_take_waiting();
        for (const CursorReport& r : com_take_reports())
            got.push_back(r);
        if (got.size() >= expected)
            break;
        if (com_carrier() == 0)
            door_exit(EXIT_CARRIER_LOST);
        int64_t left = end - platform::monotonic_ms();
        if (left <= 0)
            break;
        platform::wait_readable(kit_devices().port->wait_fd(), int(std::min<int64_t>(left, LOOK_MS)));
    }
    got.resize(std::min(got.size(), expected));
    return got;
}

void send_to_caller(const std::string& bytes)
{
    if (!com_write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())))
        door_exit(EXIT_CARRIER_LOST);
}

}  // namespace

platform::TerminalSize caller_terminal_size()
{
    if (std::optional<platform::TerminalSize> told = com_terminal_size())
        return *told;
    // A window size the line has brought but the door has not read yet (a telnet caller's
    // answer to the door's first offers) is known once what waits is read: the first time
    // it is asked, before any program has had the line.
    com_take_waiting_once();
    if (std::optional<platform::TerminalSize> told = com_terminal_size())
        return *told;
    if (std::optional<std::string> probed = platform::environment_value(TERMINAL_SIZE_VARIABLE))
        if (std::optional<platform::TerminalSize> size = size_from_text(*probed))
            return *size;
    return USUAL_SIZE;
}

int caller_line_room() { return caller_terminal_size().columns - 1; }

int caller_page_lines() { return caller_terminal_size().rows - ROWS_BESIDE_A_PAGE; }

std::string fitted_name(const std::string& name, int width)
{
    size_t room = size_t(std::max(1, width));
    if (name.size() <= room)
        return name;
    return name.substr(0, room - 1) + NAME_CUT_MARK;
}

std::string probe_bytes(bool ask_size, bool ask_charset)
{
    // Terminals that keep no saved cursor are put back by the answer's row afterwards.
    std::string probe = "\r\x1b[s";
    if (ask_charset)
        probe += TEST_CHARACTER;
    probe += "\x1b[6n";
    if (ask_size)
        probe += "\x1b[999;999H\x1b[6n";
    probe += "\x1b[u";
    if (ask_charset)
        probe += "\x1b[K";
    return probe;
}

ProbeAnswer probe_caller_terminal(bool ask_size, bool ask_charset, int64_t bound_ms)
{
    ProbeAnswer answer;
    term_flush();
    com_take_waiting();
    com_take_reports();   // none but the probe's count
    send_to_caller(probe_bytes(ask_size, ask_charset));
    std::vector<CursorReport> reports = wait_for_reports(ask_size ? 2 : 1, bound_ms);
    if (reports.empty())
        return answer;
    const CursorReport& first = reports[0];
    if (ask_charset)
        answer.charset = first.column == COLUMN_AFTER_ONE_CHARACTER ? Charset::utf8 : Charset::cp437;
    if (ask_size && reports.size() == 2)
        answer.size = usable_terminal_size({reports[1].column, reports[1].row});
    // Back to where the probe began, and the test character gone, on a terminal that has no
    // saved cursor too.
    send_to_caller("\x1b[" + std::to_string(first.row) + ";1H" + (ask_charset ? "\x1b[K" : ""));
    return answer;
}

Charset learn_caller_terminal(std::optional<Charset> given, int64_t bound_ms)
{
    Charset charset = given.value_or(Charset::cp437);
    std::optional<platform::TerminalSize> probed;
    if (g_session.local_mode != 1 && com_is_open() && g_session.ansi_mode == 1) {
        com_take_waiting();   // a window size the line brought already is known now
        bool ask_size = !com_terminal_size();
        bool ask_charset = !given;
        if (ask_size || ask_charset) {
            ProbeAnswer answer = probe_caller_terminal(ask_size, ask_charset, bound_ms);
            probed = answer.size;
            charset = answer.charset.value_or(charset);
        }
    }
    platform::set_environment_value(TERMINAL_SIZE_VARIABLE, probed ? size_text(*probed) : "");
    kit_use_charset(charset);
    return charset;
}

}  // namespace kestrova
