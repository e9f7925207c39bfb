// PELLQUIN.EXE: from WildCat's files in the current directory to CALLINFO.BBS.
#pragma once

namespace kestrova::converter {

// One whole run: the caller from ACTIVITY.LOG, the record from USERFILE.DAT, the limits from
// CONFIGWC.BBS, then CALLINFO.BBS. Returns the exit code: 0 when the file was written, else 1.
int run_converter();

}  // namespace kestrova::converter
