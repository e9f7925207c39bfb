/*
 * Runs name_capitalize over a table of inputs, each copied into a writable buffer, and compares
 * the text it returns.
 */
#include "records/letter_case.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace kestrova;

TEST(Names, Capitalize)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"JOHN SMITH", "John Smith"}, {"JOHN Q PUBLIC", "John Q public"}, {"mary ann smith", "Mary Ann smith"},
        {"readme.txt", "Readme.txt"}, {"x", "X"}, {"", ""}, {"{abc", "[abc"}, {"a \x7f", "A _"},
        {"1ST PLACE", "1st Place"}, {"trailing ", "Trailing "},
    };
    for (const Case& c : cases) {
        // The longest input has 14 characters, so 64 bytes are ample.
        char buf[64];
        std::strcpy(buf, c.in);
        EXPECT_STREQ(name_capitalize(buf), c.out) << c.in;
    }
}
