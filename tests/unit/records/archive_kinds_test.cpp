// The table of archive kinds: the code an archive's name selects, and the extensions a
// code brings.
#include "records/archive_kinds.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrova;

TEST(ArchiveKinds, CodeByName)
{
    struct Case {
        const char* name;
        int8_t current;
        int8_t code;
    };
    const Case cases[] = {
        {"files.pak", 0, 2},  {"demo.zip", 0, 4},   {"demo.zoo", 3, 5}, {"demo.lzh", 0, 6},
        {"lhsfx.exe", 0, 9},  {"lhsfx.com", 0, 10}, {"plain", 6, 6},    {"DEMO.ZIP", 5, 5},   // case-sensitive
        {"c:\\pub.zip\\a.lzh", 0, 4},   // the first text of the table wins, not the last in the name
        {"a.lzh.pak", 0, 2},  {"x.zipper", 0, 4},   // anywhere in the name
        // An ARC archive is read as ARC whatever the default; an ARC code stays as it is.
        {"old.arc", 4, 3},    {"old.arc", 6, 3},    {"old.arc", 1, 1},  {"old.arc", 0, 0}, {"old.arc", 3, 3},
        {"a.arc.pak", 4, 2},  // the other texts come first
    };
    for (const Case& c : cases)
        EXPECT_EQ(archive_code_by_name(c.name, c.current), c.code) << c.name << " from " << int(c.current);
}

TEST(ArchiveKinds, DefaultAndTemporaryArchiveExtensions)
{
    const char* defaults[] = {".arc", ".arc", ".pak", ".arc", ".zip", ".zoo", ".lzh", "", "", "", ""};
    const char* temporary[] = {".arc", ".arc", ".pak", ".arc", ".zip", ".zoo", ".lzh", "", "", ".lzh", ".lzh"};
    for (int code = 0; code <= 10; ++code) {
        EXPECT_STREQ(default_extension(int8_t(code)), defaults[code]) << code;
        EXPECT_STREQ(temporary_archive_extension(int8_t(code)), temporary[code]) << code;
    }
    EXPECT_STREQ(default_extension(-48), "");
    EXPECT_EQ(archive_kind(7), nullptr);
    EXPECT_EQ(archive_kind(-1), nullptr);
}
