#include "viewer/readers/libarchive_calls.h"

#include "platform/shared_library.h"

#include <cstdio>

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
#define KESTROVA_LIBARCHIVE_LOOKUP(name)                                              \
    if (all) {                                                                        \
        load.calls.name = reinterpret_cast<decltype(&::name)>(shared.symbol(#name));  \
        all = load.calls.name != nullptr;                                             \
    }
    KESTROVA_LIBARCHIVE_CALLS(KESTROVA_LIBARCHIVE_LOOKUP)
#undef KESTROVA_LIBARCHIVE_LOOKUP
    if (!all) {
        load.calls = LibarchiveCalls();
        load.problem = shared.error();
        return load;
    }
    load.loaded = true;
    return load;
}

const LibarchiveCalls* libarchive_calls()
{
    static const LibarchiveLoad load = [] {
        LibarchiveLoad first = load_libarchive(LIBARCHIVE_LIBRARY);
        if (!first.loaded) {
            std::string line = "RAR, 7-Zip and tar archives cannot be read: " + first.problem + "\n";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
        }
        return first;
    }();
    return load.loaded ? &load.calls : nullptr;
}

}  // namespace kestrova
