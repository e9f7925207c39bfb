/*
 * Appends ready-made lines to the log file in the home directory, and builds such text from
 * printf-style arguments.
 */
#include "kit/activity_log.h"

#include "kit/devices.h"

#include "records/session_record.h"
#include "platform/files.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kestrova {

void log_write(const char* line)
{
    if (g_session.log_calls == 0)
        return;
    std::string path = std::string(g_session.home_dir) + ACTIVITY_LOG_FILE;
    // A line the disk cannot take whole is cut off again; the operator is told.
    if (!platform::append_record(path, reinterpret_cast<const uint8_t*>(line), std::strlen(line)))
        console_print(("Cannot access " + path + "\n").c_str());
}

std::string format_text(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs a copy taken before it.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (n > 0) {
        // The extra byte takes the closing NUL and is trimmed afterwards: for "abc", n is 3 and
        // the size goes to 4, then 3.
        text.resize(size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(size_t(n));
    }
    va_end(again);
    return text;
}

}  // namespace kestrova
