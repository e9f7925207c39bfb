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

// The kind an archive is read as: the door's own texts anywhere in the name as before, and
// only where none occurs, the end of the name for ARJ, RAR, 7-Zip and tar, which leaves
// the record's code as it was.
TEST(ArchiveKinds, KindByName)
{
    constexpr int8_t NONE = -1;
    struct Case {
        const char* name;
        int8_t current;
        int8_t code;   // the record's code afterwards
        int8_t kind;   // the kind read, NONE for none
    };
    const Case cases[] = {
        // The door's own kinds, as before.
        {"demo.zip", 0, 4, 4},   {"demo.lzh", 4, 6, 6},   {"plain", 6, 6, 6},     {"DEMO.ZIP", 5, 5, 5},
        {"old.arc", 4, 3, 3},    {"old.arc", 1, 1, 1},    {"lhsfx.exe", 0, 9, 9}, {"x.zipper", 0, 4, 4},
        {"plain", 7, 7, NONE},   {"plain", 8, 8, NONE},
        // Each later kind by the end of its name, letter case aside; the code stays.
        {"demo.arj", 4, 4, 11},  {"DEMO.ARJ", 6, 6, 11},  {"demo.rar", 0, 0, 12}, {"Demo.Rar", 4, 4, 12},
        {"demo.7z", 4, 4, 13},   {"DEMO.7Z", 2, 2, 13},   {"demo.tar", 4, 4, 14}, {"demo.tgz", 4, 4, 14},
        {"demo.tbz", 4, 4, 14},  {"demo.txz", 4, 4, 14},  {"linux-6.1.tar.gz", 4, 4, 14},
        {"x.TAR.BZ2", 4, 4, 14}, {"x.tar.xz", 5, 5, 14},  {"/files/pub/x.rar", 4, 4, 12},
        {"x.rar", 7, 7, 12},     // whatever the record's code
        // A text of the door's kinds anywhere in the name wins, as it always did.
        {"x.zip.rar", 0, 4, 4},  {"x.lzh.tar.gz", 4, 6, 6}, {"x.arc.7z", 4, 3, 3}, {"x.arc.7z", 1, 1, 1},
        {"pub.zip/x.arj", 6, 4, 4}, {"x.com.rar", 4, 10, 10}, {"demo.arcade.tgz", 4, 3, 3},
        // Only the very end counts.
        {"x.rar.txt", 4, 4, 4},  {"x.rar.txt", 7, 7, NONE}, {"x.7z.", 4, 4, 4},   {"rar", 4, 4, 4},
        {"x.tar.gz.bak", 6, 6, 6}, {"x.gz", 4, 4, 4},     {"x.tbz2", 4, 4, 4},   {"x_rar", 4, 4, 4},
        // A code above 10 in the record (a stray -e digit) is no kind, as before.
        {"plain", 11, 11, NONE}, {"plain", 14, 14, NONE}, {"demo.tar", 12, 12, 14},
    };
    for (const Case& c : cases) {
        int8_t code = archive_code_by_name(c.name, c.current);
        const ArchiveKind* kind = archive_kind_by_name(c.name, code);
        EXPECT_EQ(code, c.code) << c.name << " from " << int(c.current);
        EXPECT_EQ(kind != nullptr ? kind->code : NONE, c.kind) << c.name << " from " << int(c.current);
    }
}

TEST(ArchiveKinds, TheLaterKindsAreNoDefaultArchiverAndPackNothing)
{
    for (int8_t code = 11; code <= 14; ++code) {
        const ArchiveKind* kind = archive_kind(code);
        ASSERT_NE(kind, nullptr) << int(code);
        EXPECT_EQ(kind->match, NameMatch::name_end);
        EXPECT_EQ(kind->pack.archiver.program, nullptr);
        EXPECT_EQ(record_kind(code), nullptr);
        EXPECT_STREQ(default_extension(code), "");
        EXPECT_STREQ(temporary_archive_extension(code), "");
    }
    for (int8_t code : {0, 1, 2, 3, 4, 5, 6, 9, 10})
        EXPECT_EQ(record_kind(code), archive_kind(code)) << int(code);
}

// The extensions of the door's own kinds are those of members never read as text; those of
// the kinds chosen by the end of a name are not among them.
TEST(ArchiveKinds, OwnKindExtensions)
{
    for (const char* own : {"arc", "pak", "zip", "zoo", "lzh", "exe", "com"})
        EXPECT_TRUE(is_own_kind_extension(own)) << own;
    for (const char* other : {"arj", "rar", "7z", "tar", "tgz", "txt", "zi", "zipp", "", ".zip", "ZIP"})
        EXPECT_FALSE(is_own_kind_extension(other)) << other;
}
