// The activity log: what callers do, one line per event, in KESTROVA.LOG in the home directory.
#pragma once

#include <string>

namespace kestrova {

constexpr const char* ACTIVITY_LOG_FILE = "KESTROVA.LOG";

// Append one complete line (it carries its own CR LF) when logging is on. Each line is one
// write to the file opened for appending, so lines of two nodes never interleave. A log
// that cannot be opened or created drops the line.
void log_write(const char* line);

// printf-style formatting into a text of any length, for the lines handed to log_write.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kestrova
