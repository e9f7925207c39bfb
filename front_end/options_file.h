// kestrova.cnf: the sysop's options and the directories that hold the archives.
#pragma once

#include "platform/files.h"

#include <string>

namespace kestrova {

constexpr int CNF_VALUE_WIDTH = 80;
constexpr const char* OPTIONS_FILE = "kestrova.cnf";

// The first word of the next line, lower case, at most n - 1 characters, in buffer (n
// bytes). A value ends at a blank, TAB, ";", CR or LF; the rest of its line is skipped.
// The count of characters taken (at least 1), or 0 at the end of the file, where the
// characters read so far are the value. A byte 0xFF reads as the end of the file.
int read_value_line(char* buffer, int n, platform::ByteReader& file);

// Apply the keywords of the options file to g_session (may end the program).
void options_file_read();

// Look name up in the directories after "#paths"; a name without a dot first gets the
// default extension. True when found: name is then the full path.
bool archive_search(std::string& name);

}  // namespace kestrova
