#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
