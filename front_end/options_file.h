// kestrova.cnf: the sysop's options and the directories that hold the archives.
#pragma once

#include "platform/files.h"

#include <cstdint>

#include <string>

namespace kestrova {

constexpr int CNF_VALUE_WIDTH = 80;
constexpr const char* OPTIONS_FILE = "kestrova.cnf";

// The first word of the next line, lower case, at most n - 1 characters, in buffer (n
// bytes). A value ends at a blank, TAB, ";", CR or LF; the rest of its line is skipped.
// A line ends at LF, CR LF or a CR alone. The count of characters taken (at least 1), or
// 0 at the end of the file, where the characters read so far are the value. A byte 0xFF
// reads as the end of the file.
int read_value_line(char* buffer, int n, platform::ByteReader& file);

// The decimal value of a text as the C library's atoi reads it (blanks, a sign, digits;
// 0 without digits), held to the range of a 16-bit or a 32-bit field instead of wrapping.
int16_t decimal_16(const char* text);
int32_t decimal_32(const char* text);
int16_t clamp_16(int64_t value);

// Apply the keywords of the options file to g_session (may end the program: a port
// outside 1 to 4, or a work directory longer than the record holds).
void options_file_read();

// Look name up in the directories after "#paths"; a name without a dot first gets the
// default extension. True when found: name is then the full path.
bool archive_search(std::string& name);

}  // namespace kestrova
