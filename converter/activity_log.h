// Finding the caller on line in WildCat's ACTIVITY.LOG, read from its end.
#pragma once

#include "converter/caller.h"
#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrova::converter {

constexpr size_t LOG_PIECE_MAX = 101;   // a longer line comes back in pieces of this size
constexpr int LOG_LINES_SEARCHED = 127;

// ACTIVITY.LOG opened for reading backwards: the bytes before pos are still to be read.
struct BackwardLog {
    platform::InputFile file;
    int64_t pos = 0;
    bool started = false;
};

// The next line towards the start of the file, without its line end (CR LF, LF or CR). The
// first call passes over the byte that closes the file (a line end or a Ctrl-Z), so a file
// ending in CR LF gives an empty line first. A Ctrl-Z gives an empty line and drops the
// text after it; a line longer than 101 characters comes back in pieces, the last first.
// Once the start is reached every call gives an empty line.
void read_line_backwards(BackwardLog& log, std::string& line);

// Search the last lines of ACTIVITY.LOG in the current directory for the caller's sign-on
// line; fills the rate, speed code and local flag, the name, the log-on stamp and the record
// number of a record-number line logged after it. Reports on the console as it goes.
bool find_caller_in_log(LineInfo& line, CallerInfo& caller);

}  // namespace kestrova::converter
