/*
 * Pins down the 108-byte configuration record: where its bytes lie, that encoding and decoding
 * agree, how the file is created and rewritten, and which records are refused as settings. The
 * record tests work on bytes in memory. The file test changes into a scratch directory, because
 * ConfigFile is given no path and kestrova.cfg is looked for in the current one.
 */
#include "records/config_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrova;

TEST(ConfigRecord, DefaultRecordBytes)
{
    ConfigBytes b = config_encode(config_defaults("/srv/door"));
    const uint8_t head[16] = {1, 0, 0, 0, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b.data(), head, 16), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[16]), "/srv/door/");
    // "/srv/door/" takes 10 bytes from offset 16, so the rest of the field, 26 to 99, must be
    // zero.
    for (size_t i = 16 + 10; i < 100; ++i)
        EXPECT_EQ(b[i], 0) << i;
    // The time limit is stored low byte first: 45 minutes is 45, 0.
    EXPECT_EQ(b[100], 45);
    EXPECT_EQ(b[101], 0);
    for (size_t i = 102; i < 108; ++i)
        EXPECT_EQ(b[i], 0) << i;
    // A directory already ending in a slash gains no second one.
    EXPECT_STREQ(config_defaults("/").temp_dir, "/");
}

TEST(ConfigRecord, EveryFieldSurvivesARoundTrip)
{
    ConfigRecord r;
    r.com_port = 2; r.ansi_mode = 2; r.use_cnf = 1; r.allow_download = 0; r.extractor = 6;
    r.log_calls = 1; std::strcpy(r.temp_dir, "/var/tmp/"); r.time_limit = -5;
    r.update_wildcat = 1; r.read_callinfo = 1;
    ConfigBytes b = config_encode(r);
    // Fixed offsets are checked as well, since an encoder and decoder sharing a wrong offset would
    // still agree with each other.
    EXPECT_EQ(b[3], 1);
    EXPECT_EQ(b[12], 1);
    EXPECT_EQ(b[102], 1);
    EXPECT_EQ(b[104], 1);
    EXPECT_EQ(config_decode(b), r);
}

TEST(ConfigFile, CreatesTheDefaultFileAtOnceAndWritesOnlyOnRequest)
{
    char tmpl[] = "/tmp/kestrova-cfg-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    fs::path old = fs::current_path();
    fs::current_path(dir);
    {
        ConfigFile file;
        ConfigRecord r;
        ASSERT_TRUE(file.config_read(r));
        EXPECT_EQ(fs::file_size("kestrova.cfg"), 108u);
        EXPECT_EQ(std::string(r.temp_dir), "");   // not this directory: each node's own
        r.time_limit = 60;
        ASSERT_TRUE(file.config_write(r));
    }
    {
        // A second object, made after the first is destroyed, shows that the 60 came from disk.
        ConfigFile file;
        ConfigRecord r;
        ASSERT_TRUE(file.config_read(r));
        EXPECT_EQ(r.time_limit, 60);
    }   // closed without a write: the file stays as it was
    std::ifstream in("kestrova.cfg", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 108u);
    EXPECT_EQ(bytes[100], 60);
    // Leave the scratch directory before deleting it, so later tests do not run in a removed one.
    fs::current_path(old);
    fs::remove_all(dir);
}

// A file whose settings would end every call at its first key is taken for no file at
// all: zeros left by a crash, or a time limit of no minutes.
TEST(ConfigRecord, RecordsThatCannotBeASavedSetting)
{
    auto with = [](int16_t minutes) {
        ConfigRecord r = config_defaults("/srv/door");
        r.time_limit = minutes;
        return config_encode(r);
    };
    // A nonzero port gets past the all-zero check, leaving the zero time limit as the reason.
    ConfigBytes port_only{};
    port_only[0] = 1;
    struct Case {
        ConfigBytes bytes;
        std::optional<std::string> why;
    } cases[] = {
        {ConfigBytes{}, "all zero"},
        {port_only, "no minutes in the time limit"},
        {with(0), "no minutes in the time limit"},
        {with(-5), "no minutes in the time limit"},
        {with(5), std::nullopt},
        {config_encode(config_defaults("/srv/door")), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(why_not_a_saved_setting(c.bytes), c.why);
}
