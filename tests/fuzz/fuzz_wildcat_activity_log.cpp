// libFuzzer target: ACTIVITY.LOG read backwards, and the search for the caller's sign-on.
// Input: the whole log.
#include "converter/activity_log.h"
#include "tests/fixtures/wildcat/fuzz_work_dir.h"

#include <cstdlib>

using namespace kestrova::converter;

namespace {
constexpr size_t MAX_INPUT = 64 * 1024;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wildcat_fuzz::enter_work_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MAX_INPUT)
        return 0;
    wildcat_fuzz::put_file("ACTIVITY.LOG", data, size);

    // Every call takes at least one byte until the start, and no line is longer than a piece.
    BackwardLog log;
    log.file = kestrova::platform::InputFile("ACTIVITY.LOG");
    log.pos = log.file.size();
    std::string line;
    for (size_t calls = 0; log.pos > 0; ++calls) {
        int64_t before = log.pos;
        read_line_backwards(log, line);
        if (line.size() > LOG_PIECE_MAX || (log.pos >= before && calls > 0) || calls > size + 1)
            std::abort();
    }

    LineInfo info;
    CallerInfo caller;
    if (find_caller_in_log(info, caller)) {
        if (caller.name.size() > CALLER_NAME_MAX || info.rate_text.size() > RATE_TEXT_MAX ||
            caller.logon_stamp.size() > LOGON_STAMP_MAX || info.speed_code < 0 || info.speed_code > 5)
            std::abort();
    }
    return 0;
}
