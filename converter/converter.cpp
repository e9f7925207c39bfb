/*
 * Runs the conversion as a chain: the log gives the name and perhaps a record number, these find
 * the user record, and its security level selects the limits. A failed step ends the run with exit
 * code 1, and CALLINFO.BBS is touched only in the last.
 */
#include "converter/converter.h"

#include "converter/activity_log.h"
#include "converter/callinfo.h"
#include "converter/security_limits.h"
#include "converter/user_file.h"
#include "converter/user_record.h"
#include "converter/wildcat_files.h"
#include "records/letter_case.h"
#include "platform/le_bytes.h"

#include <algorithm>

namespace kestrova::converter {

constexpr int EXIT_WRITTEN = 0;
constexpr int EXIT_FAILED = 1;

int run_converter()
{
    console_line("Pellquin.exe v1.0 for WildCat v2.0");

    console_line("Searching ACTIVITY.LOG for current caller");
    LineInfo line;
    CallerInfo caller;
    if (!find_caller_in_log(line, caller) || caller.name.empty()) {
        console_line("Cannot find current caller");
        return EXIT_FAILED;
    }
    // The scan of the user file compares names exactly, so the case is settled before the copy
    // below.
    name_capitalize(caller.name.data());
    console_line("Caller: [" + caller.name + "] on at " + line.rate_text + " baud");

    UserFileRecord record{};
    // At most 36 characters go into the 37-byte field, so the zeroed record supplies the NUL that
    // ends the name.
    std::copy(caller.name.begin(), caller.name.end(), record.begin() + user_record::NAME_TEXT);
    console_line("Searching USERFILE.DAT for current caller");
    caller.record_number = find_user_record(record, caller.record_number);
    if (caller.record_number == 0) {
        console_line("Cannot find current caller information");
        return EXIT_FAILED;
    }

    console_line("Reading CONFIGWC.BBS");
    int8_t node_byte = 0;
    if (!read_security_limits(get_i16le(record.data() + user_record::SECURITY), caller, line, node_byte)) {
        console_line("UserSecurity not found in CONFIGWC.BBS");
        return EXIT_FAILED;
    }

    return write_callinfo(line, caller, record, node_byte) ? EXIT_WRITTEN : EXIT_FAILED;
}

}  // namespace kestrova::converter
