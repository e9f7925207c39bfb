// libFuzzer target: the caller's record from USERFILE.DAT, by number or by name, and the
// CALLINFO.BBS lines made from it.
// Input: i16 record number, name length, name, then the whole USERFILE.DAT.
#include "converter/callinfo.h"
#include "converter/user_file.h"
#include "platform/le_bytes.h"
#include "tests/fixtures/wildcat/fuzz_work_dir.h"

#include <algorithm>
#include <cstdlib>

using namespace kestrova;
using namespace kestrova::converter;

namespace {
constexpr size_t MAX_INPUT = 64 * 1024;
constexpr size_t NAME_AT = 5;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wildcat_fuzz::enter_work_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > MAX_INPUT)
        return 0;
    int16_t number = get_i16le(data);
    size_t name_length = std::min<size_t>({data[2], CALLER_NAME_MAX, size - 3});
    const uint8_t* users = data + 3 + name_length;
    wildcat_fuzz::put_file("USERFILE.DAT", users, size_t(data + size - users));

    UserFileRecord record{};
    std::copy(data + 3, data + 3 + name_length, record.begin() + NAME_AT);
    int16_t found = find_user_record(record, number);
    if (number != 0 ? (found != 0 && found != number) : found < 0)
        std::abort();
    if (found == 0)
        return 0;

    LineInfo line{"2400", 0, 0, int8_t(data[0])};
    CallerInfo caller{"Fuzz Caller", "14:32 09/22/89", found, 0, 10, 100};
    std::string text = callinfo_text(line, caller, record, int8_t(data[1]), 622479900);
    // Whatever the record holds, the file has its 36 lines.
    if (std::count(text.begin(), text.end(), '\n') != CALLINFO_LINES ||
        std::count(text.begin(), text.end(), '\r') != CALLINFO_LINES || text.find('\x1a') != std::string::npos)
        std::abort();
    return 0;
}
