#include "front_end/callinfo.h"

#include "front_end/options_file.h"
#include "records/caller_name.h"
#include "records/session_record.h"
#include "kit/devices.h"
#include "records/letter_case.h"
#include "platform/files.h"
#include "platform/process.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace kestrova {

namespace {

constexpr int NAME_LINE_CHARS = 39;
constexpr int LINES_READ = 30;

// The width n each of lines 2 to 30 is read with; line 1 is the caller's name.
constexpr int LINE_WIDTH[LINES_READ + 1] = {
    0, 0,
    2, 30, 6, 6, 6, 16, 6, 6, 6, 6,    // lines 2 to 11
    27, 9, 9, 9, 9, 13, 15, 8, 2, 9,   // lines 12 to 21
    6, 6, 6, 6, 6, 2, 7, 6, 9,         // lines 22 to 30
};

// Line 1 as a line of at most 39 characters: a longer one leaves its rest for line 2,
// but the line end of a name of exactly 39 is still the end of line 1. It ends at LF, CR LF
// or a CR alone, so files written on Linux read the same.
std::string read_name_line(platform::ByteReader& file)
{
    std::string name;
    while (int(name.size()) < NAME_LINE_CHARS) {
        int c = file.get();
        if (c < 0 || c == '\n')
            return name;
        if (c == '\r') {
            if (file.peek() == '\n')
                file.get();
            return name;
        }
        name += char(c);
    }
    if (file.peek() == '\r')
        file.get();
    if (file.peek() == '\n')
        file.get();
    return name;
}

}  // namespace

void callinfo_read(const std::string& path)
{
    platform::ByteReader file(path);
    if (!file.is_open()) {
        console_print(("Cannot access " + path + "\n").c_str());
        platform::exit_process(1);
    }
    console_print(("Reading " + path + "\n").c_str());

    std::string lines[LINES_READ + 1];
    lines[1] = read_name_line(file);
    char value[32];
    for (int n = 2; n <= LINES_READ; ++n) {
        read_value_line(value, LINE_WIDTH[n], file);
        lines[n] = value;
    }

    char name[NAME_LINE_CHARS + 1];
    std::snprintf(name, sizeof name, "%s", cleaned_caller_name(lines[1]).c_str());
    name_capitalize(name);
    set_text_field(g_session.user_name, USER_NAME_FIELD, name);

    switch (lines[2].empty() ? '\0' : lines[2][0]) {
    case '1': g_session.baud_code = 2; break;
    case '2': g_session.baud_code = 4; break;
    case '3': g_session.baud_code = 8; break;
    default: g_session.baud_code = 6; break;
    }
    // A figure beyond its field is held at the field's end, never wrapped.
    g_session.security_level = decimal_16(lines[4].c_str());
    g_session.time_limit = clamp_16(int64_t(decimal_32(lines[5].c_str())) - 1);
    g_session.ansi_mode = lines[6].find("color") != std::string::npos ? 1 : 0;
    g_session.user_record = decimal_16(lines[8].c_str());
    g_session.daily_downloads = decimal_32(lines[13].c_str());
    g_session.max_downloads = decimal_16(lines[14].c_str());
    g_session.daily_kbytes = decimal_32(lines[15].c_str());
    g_session.max_kbytes = decimal_16(lines[16].c_str());
    g_session.total_uploads = decimal_16(lines[25].c_str());
    g_session.total_downloads = decimal_16(lines[26].c_str());
    g_session.session_kbytes = 0;
    g_session.session_downloads = 0;
    if (lines[28].find("local") != std::string::npos)
        g_session.local_mode = 1;
    // The line counts ports from 0: COM1 there is the second port.
    g_session.com_port = lines[29].find("com1") != std::string::npos ? 2 : 1;
    g_session.ratio_limit = 20;
}

}  // namespace kestrova
