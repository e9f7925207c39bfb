/*
 * Tests how read_security_limits joins two files: CONFIGWC.BBS gives the level table, the port
 * byte and the node directory, and NODEINFO.DAT gives the node number. A test puts the node file
 * in place, then calls read_limits, which writes config_ out as CONFIGWC.BBS and leaves the call
 * itself to read_written. The results stay in caller_, line_, node_ and out_ until the next read.
 */
#include "converter/security_limits.h"
#include "wildcat_dir.h"

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::converter;
using kestrova::converter_test::WildcatDir;
namespace wf = kestrova::wildcat_fixture;

namespace {

class SecurityLimits : public WildcatDir {
protected:
    void SetUp() override
    {
        WildcatDir::SetUp();
        // Level 20 stands twice: a lookup that took the last entry would give 99 and 999 instead
        // of 20 and 500. Level -3 needs a signed comparison.
        config_.levels = {{10, 5, 50}, {20, 20, 500}, {20, 99, 999}, {-3, 1, 2}};
        config_.port_byte = 2;
    }
    bool read_limits(int16_t level)
    {
        write("CONFIGWC.BBS", wf::config_file(config_));
        return read_written(level);
    }
    bool read_written(int16_t level)
    {
        // Old results are wiped and node_ gets 99, which no test expects, so a value left by an
        // earlier read cannot pass.
        caller_ = CallerInfo{};
        line_ = LineInfo{};
        node_ = 99;
        capture();
        bool ok = read_security_limits(level, caller_, line_, node_);
        out_ = console();
        return ok;
    }
    wf::Config config_;
    CallerInfo caller_;
    LineInfo line_;
    int8_t node_ = 99;
    std::vector<std::string> out_;
};

TEST_F(SecurityLimits, TheFirstEntryOfTheLevelGivesItsLimits)
{
    write("NODEINFO.DAT", wf::node_file(-7));
    struct Case {
        int16_t level, files, kbytes;
    };
    for (const Case& c : {Case{10, 5, 50}, Case{20, 20, 500}, Case{-3, 1, 2}}) {
        ASSERT_TRUE(read_limits(c.level)) << c.level;
        EXPECT_EQ(caller_.files_per_day, c.files) << c.level;
        EXPECT_EQ(caller_.kbytes_per_day, c.kbytes) << c.level;
        EXPECT_EQ(line_.port_byte, 2);
        EXPECT_EQ(node_, -7);
        EXPECT_TRUE(out_.empty());
    }
}

TEST_F(SecurityLimits, ALevelMissingFromTheTableTakesTheDefaults)
{
    write("NODEINFO.DAT", wf::node_file(1));
    ASSERT_TRUE(read_limits(15));
    EXPECT_EQ(out_, std::vector<std::string>{"Could not find SecurityLevel 15"});
    EXPECT_EQ(caller_.files_per_day, 10);
    EXPECT_EQ(caller_.kbytes_per_day, 100);
}

TEST_F(SecurityLimits, TheNodeFileLiesWhereConfigwcSays)
{
    config_.node_dir = "NODE1\\";
    std::filesystem::create_directory(dir_ + "/node1");
    write("node1/NodeInfo.Dat", wf::node_file(4));
    ASSERT_TRUE(read_limits(10));
    EXPECT_EQ(node_, 4);
}

TEST_F(SecurityLimits, FilesThatCannotBeRead)
{
    // No CONFIGWC.BBS, or one that ends before the port byte: false and nothing said here.
    write("NODEINFO.DAT", wf::node_file(1));
    // Calls read_written directly, since read_limits would create CONFIGWC.BBS.
    EXPECT_FALSE(read_written(10));
    EXPECT_TRUE(out_.empty());
    config_.size = 11626;
    EXPECT_FALSE(read_limits(10));
    EXPECT_TRUE(out_.empty());
    // Long enough again, so that the failures below come from the node file alone.
    config_.size = 12000;

    // The good NODEINFO.DAT in the current directory is still there, but it is no fallback for the
    // configured one.
    config_.node_dir = "nodes/";
    EXPECT_FALSE(read_limits(10));
    EXPECT_EQ(out_, std::vector<std::string>{"Cannot open nodes/nodeinfo.dat"});

    std::filesystem::create_directory(dir_ + "/nodes");
    write("nodes/NODEINFO.DAT", wf::Bytes(172, 0));   // ends just before the node byte
    EXPECT_FALSE(read_limits(10));
    EXPECT_EQ(out_, std::vector<std::string>{"Cannot read nodes/nodeinfo.dat"});
}

}  // namespace
