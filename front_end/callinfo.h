// The caller's data from CALLINFO.BBS, the door information file of the BBS.
#pragma once

#include <string>

namespace kestrova {

constexpr const char* CALLINFO_FILE = "CALLINFO.BBS";

// Fill the caller block of g_session from the first 30 lines of CALLINFO.BBS, the one in
// the current directory unless a path is given. A missing file ends the program with
// exit code 1.
void callinfo_read(const std::string& path = CALLINFO_FILE);

}  // namespace kestrova
