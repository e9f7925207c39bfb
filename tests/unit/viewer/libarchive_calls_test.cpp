// The table of libarchive's functions, loaded from the shared library by name: whole from
// the real library, and refused whole, saying why, from a library that is not there or that
// lacks the functions.
#include "viewer/readers/libarchive_calls.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// How many of the table's pointers are set.
int set_calls(const LibarchiveCalls& calls)
{
    int set = 0;
#define KESTROVA_COUNT_SET(name) set += calls.name != nullptr;
    KESTROVA_LIBARCHIVE_CALLS(KESTROVA_COUNT_SET)
#undef KESTROVA_COUNT_SET
    return set;
}

constexpr int ALL_CALLS = 0
#define KESTROVA_COUNT_ONE(name) +1
    KESTROVA_LIBARCHIVE_CALLS(KESTROVA_COUNT_ONE)
#undef KESTROVA_COUNT_ONE
    ;

}  // namespace

TEST(LibarchiveCalls, TheInstalledLibraryGivesEveryFunction)
{
    LibarchiveLoad load = load_libarchive(LIBARCHIVE_LIBRARY);
    ASSERT_TRUE(load.loaded) << load.problem;
    EXPECT_EQ(load.problem, "");
    EXPECT_EQ(set_calls(load.calls), ALL_CALLS);
    // The pointers are libarchive's own: a reading made and freed through them.
    struct archive* a = load.calls.archive_read_new();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(load.calls.archive_read_support_format_tar(a), ARCHIVE_OK);
    EXPECT_EQ(load.calls.archive_read_free(a), ARCHIVE_OK);

    const LibarchiveCalls* kept = libarchive_calls();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept, libarchive_calls());
    EXPECT_EQ(kept->archive_read_new, load.calls.archive_read_new);
}

struct RefusedCase {
    const char* library;
    const char* problem;   // part of the dynamic loader's text
};

TEST(LibarchiveCalls, ALibraryThatCannotServeIsRefusedWhole)
{
    const RefusedCase cases[] = {
        {"libarchive-kestrova-missing.so.13", "libarchive-kestrova-missing.so.13: cannot open shared object file"},
        // The C library is there, and has none of the functions: the first one is named.
        {"libc.so.6", "undefined symbol: archive_read_new"},
    };
    for (const RefusedCase& c : cases) {
        LibarchiveLoad load = load_libarchive(c.library);
        EXPECT_FALSE(load.loaded) << c.library;
        EXPECT_NE(load.problem.find(c.problem), std::string::npos) << c.library << ": " << load.problem;
        EXPECT_EQ(set_calls(load.calls), 0) << c.library;
    }
}
