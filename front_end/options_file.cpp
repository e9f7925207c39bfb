/*
 * Takes the door's settings from the options file into g_session, and on a later pass looks for an
 * archive in the directories listed there after #paths. Both passes go through read_value_line,
 * which gives the first word of each line in lower case, so keywords and values are compared with
 * lower-case text. A file that cannot be opened is reported on the console and leaves the session
 * as it was. A port outside 1 to 4 or a work directory too long for the record ends the program
 * with exit code 1.
 */
#include "front_end/options_file.h"

#include "records/archive_kinds.h"
#include "records/session_record.h"
#include "kit/devices.h"
#include "records/letter_case.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <cstdlib>
#include <cstring>

namespace kestrova {

namespace {

// A byte of this value ends the text just as a negative result from the reader does.
constexpr int END_OF_FILE_BYTE = 0xFF;

bool ends_value(int c) { return c == '\r' || c == '\n' || c == ';' || c == ' ' || c == '\t'; }

bool at_end(int c) { return c < 0 || c == END_OF_FILE_BYTE; }

// After a CR that ends a line, its LF belongs to the same line end.
void take_line_feed_after_cr(platform::ByteReader& file)
{
    // Only peeked at, because after a lone CR this byte is already the start of the next line.
    int c = file.peek();
    if (c == '\n')
        file.get();
}

// Wide enough to see that a work directory is longer than the record holds.
constexpr int TEMPORARY_VALUE_WIDTH = 256;

std::string options_path() { return std::string(g_session.home_dir) + OPTIONS_FILE; }

bool cannot_open(platform::ByteReader& file)
{
    if (file.is_open())
        return false;
    console_print(("Cannot access " + options_path() + "\n").c_str());
    return true;
}

int8_t extractor_by_name(const char* name, int8_t unchanged)
{
    // The position in this list is the code stored in the session, so "pkunzip" gives 4;
    // reordering the names would change what a stored code means.
    static const char* const NAMES[] = {"pkxarc", "pkunpak", "pak", "arc", "pkunzip", "zoo", "lharc"};
    for (int code = 0; code < 7; ++code)
        if (std::strcmp(name, NAMES[code]) == 0)
            return int8_t(code);
    return unchanged;
}

[[noreturn]] void invalid_port()
{
    console_print("Invalid com port assignment\n");
    platform::exit_process(1);
}

}  // namespace

// Returns 0 when the input ends inside the value, with whatever was read so far in the buffer;
// otherwise the bytes taken, counting the one that ended the value. A blank line therefore gives 1
// and an empty buffer, which callers can tell from the end of the file.
int read_value_line(char* buffer, int n, platform::ByteReader& file)
{
    int count = 0;
    int c = 0;
    for (;;) {
        c = file.get();
        if (at_end(c)) {
            buffer[count] = '\0';
            to_lower_ascii(buffer);
            return 0;
        }
        buffer[count++] = char(c);
        if (ends_value(c) || count == n)
            break;
    }
    // The terminator overwrites the ending byte, or the nth byte of a long value, so at most n - 1
    // characters are kept.
    buffer[count - 1] = '\0';
    to_lower_ascii(buffer);
    // The rest of the line goes, up to and including its line end.
    while (c != '\n' && c != '\r') {
        c = file.get();
        if (at_end(c))
            return count;
    }
    if (c == '\r')
        take_line_feed_after_cr(file);
    return count;
}

int64_t decimal_64(const char* text)
{
    return std::strtoll(text, nullptr, 10);   // beyond the range: the nearest end of it
}

// Pinning instead of wrapping keeps a huge number out of range: 65537 becomes 32767, where a plain
// cast would make it 1, a valid port.
int16_t clamp_16(int64_t value)
{
    return int16_t(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
}

int16_t decimal_16(const char* text) { return clamp_16(decimal_64(text)); }

int32_t decimal_32(const char* text)
{
    int64_t value = decimal_64(text);
    return int32_t(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

void options_file_read()
{
    platform::ByteReader file(options_path());
    if (cannot_open(file))
        return;
    char line[CNF_VALUE_WIDTH];
    char arg[CNF_VALUE_WIDTH];
    bool ended = false;
    auto next = [&](char* into, int n) { ended = read_value_line(into, n, file) == 0; };
    while (!ended) {
        next(line, CNF_VALUE_WIDTH);
        // Lines that do not start with '#', such as the directories under #paths, are passed over.
        // A keyword on a last line without a line end is still acted on below.
        while (line[0] != '#' && !ended)
            next(line, CNF_VALUE_WIDTH);
        std::string key = line;
        if (key == "#search") {
            g_session.use_cnf = 1;
        } else if (key == "#port") {
            next(arg, CNF_VALUE_WIDTH);
            if (!ended) {
                // The number starts after three characters, so "com2" gives 2; anything shorter
                // than four counts as port 0 and is refused.
                int port = std::strlen(arg) < 4 ? 0 : decimal_16(arg + 3);
                if (port < 1 || port > 4)
                    invalid_port();
                g_session.com_port = uint8_t(port);
                g_session.local_mode = 0;
            }
        } else if (key == "#video") {
            // Mode 2 makes ask_for_ansi settle on plain text without asking the caller, while 0
            // would bring up the question.
            next(arg, CNF_VALUE_WIDTH);
            if (!ended && std::strcmp(arg, "ansi") == 0)
                g_session.ansi_mode = 1;
            else if (!ended && std::strcmp(arg, "mono") == 0)
                g_session.ansi_mode = 2;
        } else if (key == "#temporary") {
            char dir[TEMPORARY_VALUE_WIDTH];
            next(dir, TEMPORARY_VALUE_WIDTH);
            // Never cut to fit: a work directory the record cannot hold is refused.
            if (!set_text_field(g_session.temp_dir, PATH_FIELD, dir)) {
                console_print(("Cannot access " + std::string(dir) + "\n").c_str());
                platform::exit_process(1);
            }
        } else if (key == "#nodownload") {
            g_session.allow_download = 0;
        } else if (key == "#log") {
            g_session.log_calls = 1;
        } else if (key == "#timelimit") {
            next(arg, CNF_VALUE_WIDTH);
            g_session.time_limit = decimal_16(arg);
        } else if (key == "#update") {
            g_session.update_wildcat = 1;
        } else if (key == "#wildcat") {
            g_session.read_callinfo = 1;
        } else if (key == "#extractor") {
            next(arg, CNF_VALUE_WIDTH);
            if (!ended)
                g_session.extractor = extractor_by_name(arg, g_session.extractor);
        }
    }
}

// On success name becomes the full path. Once #paths has been found, a failed search still leaves
// the default extension on a name that had no dot.
bool archive_search(std::string& name)
{
    platform::ByteReader file(options_path());
    if (cannot_open(file))
        return false;
    char line[CNF_VALUE_WIDTH];
    for (;;) {
        bool ended = read_value_line(line, CNF_VALUE_WIDTH, file) == 0;
        if (std::strcmp(line, "#paths") == 0)
            break;
        if (ended)
            return false;
    }
    if (name.find('.') == std::string::npos)
        name += default_extension(g_session.extractor);
    for (;;) {
        // Both tests are needed: a last directory without a line end also returns 0 but must still
        // be tried.
        if (read_value_line(line, CNF_VALUE_WIDTH, file) == 0 && line[0] == '\0')
            return false;
        std::string path = line;
        if (path.empty() || (path.back() != '/' && path.back() != '\\'))
            path += '/';
        path += name;
        // A path the record could not hold is never cut to fit: it simply does not match.
        if (path.size() <= PATH_MAX_CHARS && platform::file_exists(path) && !platform::is_directory(path)) {
            name = path;
            return true;
        }
    }
}

}  // namespace kestrova
