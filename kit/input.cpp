#include "kit/input.h"

#include "records/session_record.h"
#include "kit/caller_terminal.h"
#include "kit/devices.h"
#include "kit/door_exit.h"
#include "kit/port.h"
#include "kit/terminal.h"
#include "kit/text_filter.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/screen.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kestrova {

namespace {

constexpr uint8_t KEY_BACKSPACE = 8;
constexpr uint8_t KEY_DELETE = 127;
constexpr uint8_t KEY_RETURN = 13;
constexpr uint8_t KEY_CTRL_S = 19;
constexpr size_t TEXT_LINE_BUFFER = 128;
constexpr int TEXT_END_MARK = 0x1A;   // Ctrl-Z ends a text file written on MS-DOS
// A line with modem lines is asked for its carrier this often while the door waits; other
// lines tell of a hang-up by waking the wait.
constexpr int64_t CARRIER_LOOK_MS = 1000;

// The longest a wait may sleep before the deadline, in milliseconds; -1 for no limit.
int sleep_ms_until(int64_t deadline)
{
    int ms = -1;
    if (deadline != 0) {
        int64_t left = deadline - platform::clock().now();
        ms = left <= 0 ? 0 : int(std::min<int64_t>(left, 3600) * 1000);
    }
    auto at_most = [&ms](int limit) { ms = ms < 0 ? limit : std::min(ms, limit); };
    if (g_session.local_mode != 1 && com_is_open() && kit_devices().port->carrier_needs_asking())
        at_most(int(CARRIER_LOOK_MS));
    // Bytes held back as the start of a terminal's report become keys when their time is up.
    if (int held = com_held_ms_left(); held >= 0 && g_session.local_mode != 1)
        at_most(held);
    return ms;
}

// One line of a text file as a 128-byte buffer takes it: at most 127 characters, through
// its line feed. CR LF reads as LF. Empty at the end of the file.
void read_text_line(platform::InputFile& file, std::string& line, bool& at_end)
{
    char buf[TEXT_LINE_BUFFER];
    size_t n = 0;
    while (n < TEXT_LINE_BUFFER - 1) {
        int c = file.read_byte();
        if (c < 0 || c == TEXT_END_MARK) {
            at_end = true;
            break;
        }
        if (c == '\r') {
            int next = file.read_byte();
            if (next == '\n') {
                buf[n++] = '\n';
                break;
            }
            if (next >= 0)
                file.skip(-1);
        }
        buf[n++] = char(c);
        if (c == '\n')
            break;
    }
    line.assign(buf, n);
}

// A line of text as the filter made it for the caller: a line wider than the caller's
// terminal comes as several, and each after the first is counted for paging as a line of
// its own. False when the caller stopped the display.
bool show_pieces(const std::string& shown, int16_t& counter)
{
    size_t from = 0;
    for (size_t end = shown.find('\n'); end != std::string::npos && end + 1 < shown.size();
         end = shown.find('\n', from)) {
        term_puts(shown.substr(from, end + 1 - from).c_str(), 3);
        from = end + 1;
        int code = page_check(counter);
        ++counter;
        if (is_stop_code(code))
            return false;
    }
    term_puts(shown.c_str() + from, 3);
    return true;
}

}  // namespace

int term_getkey()
{
    check_break();
    check_hangup();
    KitDevices& d = kit_devices();
    int key = 0;
    if (d.console->key_waiting()) {
        int k = d.console->read_key();
        key = k < 0 ? 0 : k;
    } else if (g_session.local_mode != 1) {
        key = com_getc();
    }
    if (com_carrier() == 0)
        door_exit(EXIT_CARRIER_LOST);
    return key;
}

int wait_key_until(int64_t deadline)
{
    KitDevices& d = kit_devices();
    for (;;) {
        term_flush();
        int key = term_getkey();
        if (key != 0)
            return key;
        if (deadline != 0 && platform::clock().now() >= deadline)
            return 0;
        if (com_bytes_waiting())
            continue;
        int port_fd = (g_session.local_mode != 1 && com_is_open()) ? d.port->wait_fd() : -1;
        d.console->wait_for_input(port_fd, sleep_ms_until(deadline));
    }
}

int wait_key()
{
    int key = wait_key_until(platform::clock().now() + INACTIVITY_SECONDS);
    if (key == 0)
        door_exit(EXIT_INACTIVITY);
    return key;
}

int term_gets(char* buffer, int max)
{
    int64_t deadline = platform::clock().now() + INACTIVITY_SECONDS;
    term_color(2);
    int count = 0;
    int key = 0;
    buffer[0] = '\0';
    uint64_t floods = com_floods();
    while (key != KEY_RETURN && count < max) {
        key = wait_key_until(deadline);
        if (key == 0)
            door_exit(EXIT_INACTIVITY);
        if (com_floods() != floods) {
            // A flood came while the line was typed: the line goes with it.
            floods = com_floods();
            for (; count > 0; --count)
                term_puts("\b \b", 2);
            buffer[0] = '\0';
        }
        // DEL is the Backspace key of most terminals today.
        if (key == KEY_DELETE)
            key = KEY_BACKSPACE;
        if (key < 32) {
            if (key == KEY_BACKSPACE && count > 0) {
                term_puts("\b \b", 2);
                buffer[--count] = '\0';
            }
            continue;
        }
        // The accented letters and signs of code page 437 (128 to 175) may be part of a file
        // name. Its lines, boxes, Greek and mathematics above them are not, nor are the
        // telnet commands (240 to 255) that a bridge without telnet passes on.
        if (key > 175)
            continue;
        buffer[count++] = char(key);
        buffer[count] = '\0';
        term_putc(uint8_t(key));
    }
    buffer[count] = '\0';
    return count;
}

int page_check(int16_t& counter)
{
    // The caller answers what has reached them: the line is looked at at the top of a page
    // and again once more output has gone out (every line on a slow line, a few KB of lines
    // on a fast one).
    static uint64_t looked_after = 0;
    int code = 0;
    if (counter == 0 || term_flushes() != looked_after) {
        looked_after = term_flushes();
        code = int8_t(term_getkey());
    } else {
        check_break();
        check_hangup();
    }
    // A page fills the caller's rows: 23 lines on 25 rows, as the counter's callers count.
    // Its length is taken as it starts, not at every line (and at the first call, which may
    // go on counting a page begun elsewhere).
    static int16_t page_lines = 0;
    if (counter == 0 || page_lines == 0)
        page_lines = int16_t(caller_page_lines());
    if (counter == page_lines) {
        counter = 0;
        term_prompt("More - [Y]es, [N]o, [C]ontinuous? ", 14);
        int answer = wait_key();
        if (answer >= 'a' && answer <= 'z')
            answer -= 32;
        if (answer == 'C')
            counter = int16_t(page_lines + 1);   // past the page: no prompt again
        else if (answer == 'N')
            code = 1;
        term_clear_line(34);
        page_lines = int16_t(caller_page_lines());
    }
    if (code == KEY_CTRL_S) {
        wait_key();
        code = 0;
    }
    return code;
}

void show_text_file(const char* path)
{
    platform::InputFile file(path);
    if (!file.is_open())
        return;
    int16_t counter = 0;
    // What the file holds comes from outside the door: only what draws on the text rows
    // reaches the caller.
    int col, row;
    scr_wherexy(col, row);
    TextFilter filter(g_session.ansi_mode != 0, {platform::SCREEN_COLS, platform::TEXT_ROWS}, row, col,
                      caller_line_room());
    // A read that runs into the end of the file ends the display after its line; after a
    // last line that ends in a line feed the loop runs once more and finds nothing.
    bool at_end = false;
    std::string line, shown;
    while (!at_end) {
        int code = page_check(counter);
        ++counter;
        read_text_line(file, line, at_end);
        if (line.empty())
            code = 1;
        if (is_stop_code(code))
            break;
        shown.clear();
        filter.pass(line, shown);
        if (!show_pieces(shown, counter))
            break;
    }
}

}  // namespace kestrova
