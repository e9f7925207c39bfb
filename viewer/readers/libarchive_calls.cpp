/*
 * Fills a table of libarchive's functions from the shared library at run time. The first call to
 * either libarchive_calls or libarchive_problem does the loading, and both answer from that one
 * kept result.
 */
#include "viewer/readers/libarchive_calls.h"

#include "platform/shared_library.h"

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

const LibarchiveLoad& kept_load()
{
    // Initialised once, even with several threads calling; a failed load is kept too and not tried
    // again.
    static const LibarchiveLoad load = load_libarchive(LIBARCHIVE_LIBRARY);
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
