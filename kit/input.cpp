#include "kit/input.h"

#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/door_exit.h"
#include "kit/port.h"
#include "kit/terminal.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <cstdio>
#include <string>

namespace kestrova {

namespace {

constexpr int WAIT_MS = 50;   // the longest a waiting loop blocks before it polls again
constexpr uint8_t KEY_BACKSPACE = 8;
constexpr uint8_t KEY_RETURN = 13;
constexpr uint8_t KEY_CTRL_S = 19;
constexpr int16_t PAGE_CONTINUOUS = 24;
constexpr size_t TEXT_LINE_BUFFER = 128;
constexpr int TEXT_END_MARK = 0x1A;   // Ctrl-Z ends a text file written on MS-DOS

// Poll until a key comes, blocking briefly between polls.
int wait_key()
{
    for (;;) {
        int key = term_getkey();
        if (key != 0)
            return key;
        wait_for_input();
    }
}

// One line of a text file as a 128-byte buffer takes it: at most 127 characters, through
// its line feed. CR LF reads as LF. Empty at the end of the file.
std::string read_text_line(platform::InputFile& file, bool& at_end)
{
    std::string line;
    while (line.size() < TEXT_LINE_BUFFER - 1) {
        int c = file.read_byte();
        if (c < 0 || c == TEXT_END_MARK) {
            at_end = true;
            break;
        }
        if (c == '\r') {
            int next = file.read_byte();
            if (next == '\n') {
                line += '\n';
                break;
            }
            if (next >= 0)
                file.skip(-1);
        }
        line += char(c);
        if (c == '\n')
            break;
    }
    return line;
}

}  // namespace

void wait_for_input()
{
    KitDevices& d = kit_devices();
    int port_fd = (g_session.local_mode != 1 && com_is_open()) ? d.port->wait_fd() : -1;
    d.console->wait_for_input(port_fd, WAIT_MS);
}

int term_getkey()
{
    check_break();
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

int term_gets(char* buffer, int max)
{
    int64_t start = platform::clock().now();
    term_color(2);
    int count = 0;
    int key = 0;
    buffer[0] = '\0';
    while (key != KEY_RETURN && count < max) {
        key = term_getkey();
        if (key == 0) {
            if (platform::clock().now() - start >= INACTIVITY_SECONDS)
                door_exit(EXIT_INACTIVITY);
            wait_for_input();
            continue;
        }
        if (key < 32 || key == 127) {
            if (key == KEY_BACKSPACE && count > 0) {
                term_puts("\b \b", 2);
                buffer[--count] = '\0';
            }
            continue;
        }
        if (key > 126)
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
    int code = int8_t(term_getkey());
    if (counter == PAGE_LINES) {
        counter = 0;
        term_prompt("More - [Y]es, [N]o, [C]ontinuous? ", 14);
        int answer = wait_key();
        if (answer >= 'a' && answer <= 'z')
            answer -= 32;
        if (answer == 'C')
            counter = PAGE_CONTINUOUS;
        else if (answer == 'N')
            code = 1;
        term_clear_line(34);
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
    // A read that runs into the end of the file ends the display after its line; after a
    // last line that ends in a line feed the loop runs once more and finds nothing.
    bool at_end = false;
    while (!at_end) {
        int code = page_check(counter);
        ++counter;
        std::string line = read_text_line(file, at_end);
        if (line.empty())
            code = 1;
        if (is_stop_code(code))
            break;
        term_puts(line.c_str(), 3);
    }
}

}  // namespace kestrova
