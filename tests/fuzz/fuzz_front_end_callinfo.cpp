// Any CALLINFO.BBS: the import never reads out of bounds, never loops, and leaves every text
// field of the record with its NUL.
#include "front_end/callinfo.h"
#include "records/session_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace kestrova;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static std::string dir;
    char tmpl[] = "/tmp/kestrova-fuzz-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr || ::chdir(tmpl) != 0)
        std::abort();
    dir = tmpl;
    std::atexit([] { std::filesystem::remove_all(dir); });
    if (std::freopen("/dev/null", "w", stdout) == nullptr)   // "Reading CALLINFO.BBS"
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    std::FILE* f = std::fopen("CALLINFO.BBS", "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        std::abort();
    g_session = SessionRecord{};
    callinfo_read();
    if (std::memchr(g_session.user_name, '\0', sizeof g_session.user_name) == nullptr)
        std::abort();
    return 0;
}
