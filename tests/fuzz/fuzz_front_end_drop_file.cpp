// Any DOOR32.SYS, DOOR.SYS or DORINFO file (the first byte picks the kind): the readers never
// read out of bounds or loop, nothing they give breaks its range, and the record they fill
// keeps its text fields whole, its time no longer than the door's own and no limit below 1.
#include "front_end/caller_import.h"
#include "front_end/drop_file.h"
#include "records/session_record.h"

#include <cstdlib>
#include <cstring>

using namespace kestrova;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    constexpr DropFileKind KINDS[] = {DropFileKind::door32, DropFileKind::door_sys, DropFileKind::dorinfo};
    DropFileKind kind = KINDS[data[0] % 3];
    CallerData c = read_drop_file(kind, std::span<const uint8_t>(data + 1, size - 1));

    if (c.name) {
        check(!c.name->empty());
        for (char ch : *c.name)
            check(uint8_t(ch) >= 0x20 && uint8_t(ch) != 0x7F);
    }
    check(!c.minutes_left || (*c.minutes_left >= 0 && *c.minutes_left <= 1440));
    check(!c.line_rate || *c.line_rate >= 300);
    check(!c.user_record || (*c.user_record >= 1 && *c.user_record <= 32767));
    check(!c.files_per_day || (*c.files_per_day >= 1 && *c.files_per_day < 9999));
    check(!c.kbytes_per_day || (*c.kbytes_per_day >= 1 && *c.kbytes_per_day < 99999));
    check(!c.files_today || *c.files_today >= 0);
    check(!c.kbytes_today || *c.kbytes_today >= 0);

    g_session = SessionRecord{};
    g_session.time_limit = 45;
    apply_caller_data(c, data[0] & 0x80);
    check(std::memchr(g_session.user_name, '\0', sizeof g_session.user_name) != nullptr);
    check(g_session.time_limit >= 0 && g_session.time_limit <= 45);
    check(g_session.max_downloads >= 1 && g_session.max_kbytes >= 1);
    check(g_session.read_callinfo == 0 || g_session.read_callinfo == 1);
    check(g_session.ansi_mode <= 2);
    return 0;
}
