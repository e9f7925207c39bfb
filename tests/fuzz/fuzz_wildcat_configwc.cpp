// libFuzzer target: CONFIGWC.BBS, its two directories and the security-level table.
// Input: i16 security level, then the whole CONFIGWC.BBS.
#include "converter/security_limits.h"
#include "converter/user_file.h"
#include "platform/le_bytes.h"
#include "tests/fixtures/wildcat/fuzz_work_dir.h"

#include <cstdlib>

using namespace kestrova;
using namespace kestrova::converter;

namespace {
constexpr size_t MAX_INPUT = 16 * 1024;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wildcat_fuzz::enter_work_dir();
    uint8_t node[256] = {};
    node[172] = 3;
    wildcat_fuzz::put_file("NODEINFO.DAT", node, sizeof node);
    uint8_t users[2 * USER_RECORD_SIZE] = {};
    wildcat_fuzz::put_file("USERFILE.DAT", users, sizeof users);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > MAX_INPUT)
        return 0;
    wildcat_fuzz::put_file("CONFIGWC.BBS", data + 2, size - 2);

    UserFileRecord record{};
    int16_t found = find_user_record(record, 1);
    if (found != 0 && found != 1)
        std::abort();

    // With the node file in the current directory, an empty node directory reads it.
    CallerInfo caller;
    LineInfo line;
    int8_t node_byte = 0;
    bool read = read_security_limits(get_i16le(data), caller, line, node_byte);
    bool config_whole = size - 2 > 11626;
    if (config_whole && data[2 + 883] == 0 && (!read || node_byte != 3))
        std::abort();
    return 0;
}
