#include "viewer/readers/libarchive_calls.h"

#include "platform/shared_library.h"

#include <cstdlib>
#include <ctime>

namespace kestrova {

LibarchiveLoad load_libarchive(const char* library)
{
    LibarchiveLoad load;
    platform::SharedLibrary shared(library);
    if (!shared.is_open()) {
        load.problem = shared.error();
        return load;
    }
    // The first function the library lacks refuses the whole table, naming that function.
    bool all = true;
#define KESTROVA_LIBARCHIVE_LOOKUP(name) \
    if (all)                             \
        all = shared.bind(load.calls.name, #name);
    KESTROVA_LIBARCHIVE_CALLS(KESTROVA_LIBARCHIVE_LOOKUP)
#undef KESTROVA_LIBARCHIVE_LOOKUP
    if (!all) {
        // Drops the pointers bound before the failure, so no partly filled table is left.
        load.calls = LibarchiveCalls();
        load.problem = shared.error();
        return load;
    }
    load.loaded = true;
    return load;
}

namespace {

// libarchive turns the MS-DOS stamps of RAR 4 headers into times with mktime(), which asks
// the C library to look at the zone again: with TZ unset that is a stat() of /etc/localtime
// for every member. TZ naming that same file is the same zone, looked up once.
void pin_time_zone()
{
    if (std::getenv("TZ") == nullptr) {
        ::setenv("TZ", ":/etc/localtime", 0);
        ::tzset();
    }
}

const LibarchiveLoad& kept_load()
{
    static const LibarchiveLoad load = [] {
        pin_time_zone();
        return load_libarchive(LIBARCHIVE_LIBRARY);
    }();
    return load;
}

}  // namespace

const LibarchiveCalls* libarchive_calls()
{
    const LibarchiveLoad& load = kept_load();
    return load.loaded ? &load.calls : nullptr;
}

std::string libarchive_problem() { return kept_load().problem; }

}  // namespace kestrova
