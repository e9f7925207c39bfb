/*
 * Checks that a feature is on unless a list of words names it: feature_listed gets its lists
 * straight from a table, while feature_on takes them from an environment variable.
 */
#include "kit/features.h"

#include <gtest/gtest.h>

#include <cstdlib>

using kestrova::Feature;
using kestrova::feature_listed;

namespace {

TEST(Features, TheSysopListsTheOnesTurnedOff)
{
    // Words match whole and in either case, split at commas, blanks or tabs, so "desc" and
    // "nestedness" name nothing.
    struct Case {
        const char* list;
        bool description, art, nested;
    } cases[] = {
        {nullptr, false, false, false},
        {"", false, false, false},
        {"art", false, true, false},
        {"ART", false, true, false},
        {"Description,Nested", true, false, true},
        {" nested ,\tart ", false, true, true},
        {"art, colours, desc, nestedness", false, true, false},   // unknown words are ignored
        {"description art nested", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list == nullptr ? "(unset)" : c.list);
        EXPECT_EQ(feature_listed(c.list, Feature::description), c.description);
        EXPECT_EQ(feature_listed(c.list, Feature::art), c.art);
        EXPECT_EQ(feature_listed(c.list, Feature::nested), c.nested);
    }
}

// The variable belongs to the whole process, so it is unset first and again at the end.
TEST(Features, ReadFromTheEnvironment)
{
    ::unsetenv(kestrova::WITHOUT_VARIABLE);
    EXPECT_TRUE(kestrova::feature_on(Feature::art));
    ::setenv(kestrova::WITHOUT_VARIABLE, "nested,ART", 1);
    // The answer for art flips within one process, so feature_on must not keep its first answer.
    EXPECT_FALSE(kestrova::feature_on(Feature::art));
    EXPECT_FALSE(kestrova::feature_on(Feature::nested));
    EXPECT_TRUE(kestrova::feature_on(Feature::description));
    ::unsetenv(kestrova::WITHOUT_VARIABLE);
}

}  // namespace
