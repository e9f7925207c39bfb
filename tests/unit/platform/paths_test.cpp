/*
 * Exercises path lookup without regard to letter case, and the file helpers that go through it, on
 * real files in a scratch directory. The fixture gives each test a fresh directory and removes it
 * afterwards. Tests lay files out with touch(), then ask for them under other spellings and expect
 * the spelling on disk. This needs a file system that keeps names differing only in case apart.
 */
#include "platform/files.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace kestrova::platform;

class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp() overwrites the X's in place, so the template must be a writable array.
        char tmpl[] = "/tmp/kestrova-test-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        // The closing slash lets tests append relative names directly.
        dir_ += "/";
    }
    void TearDown() override { fs::remove_all(dir_); }
    void touch(const std::string& rel, const std::string& text = "x")
    {
        fs::create_directories(fs::path(dir_ + rel).parent_path());
        std::ofstream(dir_ + rel) << text;
    }
    std::string dir_;
};

TEST_F(TempDir, ResolvesEachComponentWithoutRegardToCase)
{
    touch("Files/Demo.ZIP");
    EXPECT_EQ(resolve_path(dir_ + "files/demo.zip"), dir_ + "Files/Demo.ZIP");
    // A backslash separates components too, and the result comes back with a forward slash.
    EXPECT_EQ(resolve_path(dir_ + "FILES\\DEMO.zip"), dir_ + "Files/Demo.ZIP");
    EXPECT_TRUE(file_exists(dir_ + "files/DEMO.zip"));
    EXPECT_TRUE(remove_file(dir_ + "FILES/demo.zip"));
    EXPECT_FALSE(fs::exists(dir_ + "Files/Demo.ZIP"));
}

// A name typed in code page 437 (é is 0x82) finds its file whether the disk holds the name
// in those bytes or in UTF-8, in any letter case of its ASCII letters and in every component.
TEST_F(TempDir, ACodePage437NameFindsItsUtf8Spelling)
{
    touch("Caf\xc3\xa9.zip");
    touch("\x82t\x82.zip");
    touch("r\xc3\xa9sum\xc3\xa9/Na\xc3\xafve.txt");
    struct Case {
        const char* typed;
        const char* found;
    };
    // The last case has no match: a plain e does not stand for é, so the name returns as typed.
    const Case cases[] = {
        {"caf\x82.zip", "Caf\xc3\xa9.zip"},
        {"CAF\x82.ZIP", "Caf\xc3\xa9.zip"},
        {"\x82t\x82.zip", "\x82t\x82.zip"},
        {"r\x82sum\x82/na\x8bve.txt", "r\xc3\xa9sum\xc3\xa9/Na\xc3\xafve.txt"},
        {"cafe.zip", "cafe.zip"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_path(dir_ + c.typed), dir_ + c.found) << c.typed;
    EXPECT_TRUE(file_exists(dir_ + "caf\x82.zip"));
}

TEST_F(TempDir, ExactSpellingWinsOverACaseVariant)
{
    touch("kestrova.cfg", "lower");
    touch("KESTROVA.CFG", "upper");
    // Asking for both spellings shows that the answer does not depend on directory order.
    EXPECT_EQ(resolve_path(dir_ + "KESTROVA.CFG"), dir_ + "KESTROVA.CFG");
    EXPECT_EQ(resolve_path(dir_ + "kestrova.cfg"), dir_ + "kestrova.cfg");
}

TEST_F(TempDir, ANewFileTakesAnExistingVariantOrTheSpellingGiven)
{
    touch("Work/keep");
    // Only the directory exists, so WORK becomes Work while New.Dat keeps its given case.
    EXPECT_EQ(resolve_path(dir_ + "WORK/New.Dat"), dir_ + "Work/New.Dat");
    EXPECT_EQ(resolve_path(dir_ + "nothere/x"), dir_ + "nothere/x");
}

TEST_F(TempDir, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile)
{
    touch("rec.dat", "old contents");
    ASSERT_TRUE(write_file_atomic(dir_ + "REC.DAT", {1, 2, 3}));
    auto bytes = read_file_prefix(dir_ + "rec.dat", 100);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, (std::vector<uint8_t>{1, 2, 3}));
    // One entry means that REC.DAT replaced rec.dat instead of landing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    EXPECT_FALSE(write_file_atomic(dir_ + "missing-dir/rec.dat", {1}));
}

TEST_F(TempDir, AppendAddsRecordsAtTheEnd)
{
    const uint8_t a[] = {1, 2}, b[] = {3};
    ASSERT_TRUE(append_record(dir_ + "log", a, 2));
    // LOG must reach the file created as log, giving {1, 2} followed by {3}.
    ASSERT_TRUE(append_record(dir_ + "LOG", b, 1));
    EXPECT_EQ(*read_file_prefix(dir_ + "log", 10), (std::vector<uint8_t>{1, 2, 3}));
}
