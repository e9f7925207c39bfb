// The caller's data from CALLINFO.BBS, the door information file of the BBS.
#pragma once

namespace kestrova {

constexpr const char* CALLINFO_FILE = "CALLINFO.BBS";

// Fill the caller block of g_session from the first 30 lines of CALLINFO.BBS in the
// current directory. A missing file ends the program with exit code 1.
void callinfo_read();

}  // namespace kestrova
