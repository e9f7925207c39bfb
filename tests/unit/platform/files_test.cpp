#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>
#include <unistd.h>

using namespace kestrova::platform;

TEST(InputFile, ReadsPastTheEndAsAShortReadAndSeeksAnywhere)
{
    char tmpl[] = "/tmp/kestrova-file-XXXXXX";
    int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(tmpl, std::ios::binary) << "ABCDEFGH";

    InputFile f(tmpl);
    ASSERT_TRUE(f.is_open());
    EXPECT_EQ(f.size(), 8);
    uint8_t buf[16];
    EXPECT_EQ(f.read(buf, 3), 3u);
    EXPECT_EQ(f.read_byte(), 'D');
    EXPECT_TRUE(f.skip(2));
    EXPECT_EQ(f.read(buf, 16), 2u);
    EXPECT_EQ(f.read_byte(), -1);
    EXPECT_TRUE(f.seek_to(1000));
    EXPECT_EQ(f.read(buf, 4), 0u);
    EXPECT_FALSE(f.seek_to(-1));
    std::filesystem::remove(tmpl);

    EXPECT_FALSE(InputFile("/nonexistent/file").is_open());
    EXPECT_FALSE(InputFile("/tmp").is_open());
}

TEST(CopyFile, CopiesMoreThanOneBufferAndReplacesTheTargetWhole)
{
    char tmpl[] = "/tmp/kestrova-copy-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::string data(200000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 % 251);
    std::ofstream(dir + "/from", std::ios::binary) << data;
    std::ofstream(dir + "/to") << "old";
    ASSERT_TRUE(copy_file(dir + "/from", dir + "/TO"));
    auto copied = read_file_prefix(dir + "/to", 300000);
    ASSERT_TRUE(copied);
    EXPECT_EQ(std::string(copied->begin(), copied->end()), data);
    EXPECT_FALSE(copy_file(dir + "/missing", dir + "/to2"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/to2"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
    std::filesystem::remove_all(dir);
}

// Reads through the read-ahead block give the file's bytes wherever they start and end:
// across a block's edge, back before the block, longer than a block, past the end.
TEST(InputFile, ReadAheadGivesTheFilesBytesWhereverAReadFalls)
{
    char tmpl[] = "/tmp/kestrova-file-XXXXXX";
    int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string data;
    for (int i = 0; i < 100000; ++i)
        data += char('a' + (i * 7 + i / 251) % 26);
    std::ofstream(tmpl, std::ios::binary) << data;

    struct Read {
        int64_t at;
        size_t n;
    };
    const Read reads[] = {{0, 10}, {16380, 10}, {5, 3}, {16384, 1}, {1000, 40000}, {99990, 50}, {32767, 2},
                          {0, 100000}, {50000, 1}};
    InputFile f(tmpl);
    ASSERT_TRUE(f.is_open());
    std::vector<uint8_t> buf(100000);
    for (const Read& r : reads) {
        ASSERT_TRUE(f.seek_to(r.at));
        size_t want = std::min<size_t>(r.n, data.size() - size_t(r.at));
        ASSERT_EQ(f.read(buf.data(), r.n), want) << r.at;
        EXPECT_EQ(std::string(buf.begin(), buf.begin() + long(want)), data.substr(size_t(r.at), want)) << r.at;
        EXPECT_EQ(f.tell(), r.at + int64_t(want));
    }
    std::filesystem::remove(tmpl);
}
