/*
 * Checks the 331-byte session record as bytes, as a file and under a writer that is killed. All
 * file tests go through the global g_session, which session_write saves and session_read fills, so
 * a test sets or wipes it before each call whose effect it wants to see. The file is looked up in
 * the current directory, which is why those tests run inside the InTempDir fixture.
 */
#include "records/session_record.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrova;

namespace {

// The multi-byte values have differing bytes, as in 0x12345678, so a wrong byte order shows, and
// -3 and -2 check that signs survive.
SessionRecord sample()
{
    SessionRecord r;
    std::strcpy(r.temp_dir, "/tmp/work/");
    std::strcpy(r.view_name, "x.zip");
    std::strcpy(r.home_dir, "/door/");
    r.extractor = -3;
    r.use_cnf = 1; r.log_calls = 1; r.allow_download = 1; r.read_callinfo = 1;
    r.update_wildcat = 1; r.keep_going = 1; r.arg_count = 7;
    r.local_mode = 0; r.baud_code = 8; r.com_port = 2; r.ansi_mode = 1;
    r.start_time = 0x12345678; r.time_limit = 45; r.reserved_flag = 1; r.ratio_limit = 20;
    std::strcpy(r.user_name, "Jane Doe");
    r.security_level = 10; r.user_record = 57;
    r.daily_downloads = 3; r.daily_kbytes = 0x01020304; r.max_downloads = 10; r.max_kbytes = 500;
    r.total_uploads = 4; r.total_downloads = -2; r.session_kbytes = 130; r.session_downloads = 2;
    return r;
}

class InTempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kestrova-rec-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        // The process must leave the directory before it is removed, or later tests would start in
        // a place that no longer exists.
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    std::string dir_;
    fs::path old_;
};

}  // namespace

TEST(SessionRecord, FieldsLieAtTheirFileOffsetsLowByteFirst)
{
    SessionBytes b = session_encode(sample());
    EXPECT_EQ(b.size(), 331u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[0])), "/tmp/work/");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[81])), "x.zip");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[162])), "/door/");
    // Negative values are stored in two's complement: total_downloads -2 becomes FE FF at 323.
    // max_kbytes 500 is 0x01F4, hence F4 01 at 319.
    struct { size_t offset; std::vector<uint8_t> bytes; } cases[] = {
        {243, {0xFD}},                          // extractor -3
        {244, {1, 1, 1, 1, 1, 1}},              // use_cnf .. keep_going
        {250, {7, 0}},                          // arg_count
        {252, {0, 8, 2, 1}},                    // local_mode, baud_code, com_port, ansi_mode
        {256, {0x78, 0x56, 0x34, 0x12}},        // start_time
        {260, {45, 0, 1, 20, 0}},               // time_limit, reserved_flag, ratio_limit
        {305, {10, 0, 57, 0, 3, 0, 0, 0}},      // security_level, user_record, daily_downloads
        {313, {4, 3, 2, 1, 10, 0, 0xF4, 1}},    // daily_kbytes, max_downloads, max_kbytes
        {321, {4, 0, 0xFE, 0xFF}},              // total_uploads, total_downloads
        {325, {130, 0, 0, 0, 2, 0}},            // session_kbytes, session_downloads
    };
    for (const auto& c : cases)
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(b[c.offset + i], c.bytes[i]) << "offset " << c.offset + i;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[265])), "Jane Doe");
}

TEST_F(InTempDir, WrittenRecordReadsBackEqual)
{
    g_session = sample();
    ASSERT_TRUE(session_write());
    EXPECT_EQ(fs::file_size("KESTROVA.DAT"), 331u);
    // Wiped first, so that equality below can only come from the file.
    g_session = SessionRecord{};
    ASSERT_TRUE(session_read());
    EXPECT_EQ(g_session, sample());
}

// A machine crash after the rename can leave the record short or empty: that is no record,
// and the state in memory stays as it was. A longer file is read for its first 331 bytes.
TEST_F(InTempDir, OnlyAWholeRecordIsARecord)
{
    SessionBytes b = session_encode(sample());
    std::vector<uint8_t> longer(b.begin(), b.end());
    longer.push_back('x');
    // 330 and 332 lie one byte either side of a whole record; 252 and 265 stop exactly where a
    // field begins, where a cut is easiest to miss.
    struct { size_t size; bool whole; } cases[] = {
        {0, false}, {1, false}, {252, false}, {265, false}, {330, false}, {331, true}, {332, true},
    };
    for (const auto& c : cases) {
        // The lower-case name must be found too, although session_write creates KESTROVA.DAT in an
        // empty directory.
        std::ofstream("kestrova.dat", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(longer.data()), std::streamsize(c.size));
        // Recognisable values, so that a refused read which had already filled some fields would
        // be noticed.
        SessionRecord before;
        before.time_limit = 99;
        std::strcpy(before.user_name, "Left As It Was");
        g_session = before;
        EXPECT_EQ(session_present(), c.whole) << c.size << " bytes";
        EXPECT_EQ(session_read(), c.whole) << c.size << " bytes";
        EXPECT_EQ(g_session, c.whole ? sample() : before) << c.size << " bytes";
    }
}

TEST_F(InTempDir, MissingFileIsAFailure)
{
    EXPECT_FALSE(session_present());
    EXPECT_FALSE(session_read());
}

// A writer killed at any moment leaves either the old or the new record, whole.
TEST_F(InTempDir, AKilledWriterLeavesAWholeRecord)
{
    // The two records differ in a number and in the name, so a mixture of both would equal
    // neither.
    SessionRecord a = sample(), b = sample();
    b.time_limit = 12;
    std::strcpy(b.user_name, "Someone Else");
    g_session = a;
    // A whole record exists before the first fork, so a child killed before its first write still
    // leaves one to read.
    ASSERT_TRUE(session_write());
    // The pause before the kill grows from 2 ms to 17 ms, so the rounds stop the writer at
    // different moments.
    for (int round = 0; round < 6; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child never leaves this loop and so never returns into the test framework. It
            // changes its own copy of g_session, not the parent's.
            for (int i = 0;; ++i) {
                g_session = (i % 2) ? a : b;
                session_write();
            }
        }
        ::usleep(2000 + round * 3000);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ASSERT_EQ(fs::file_size("KESTROVA.DAT"), 331u);
        g_session = SessionRecord{};
        ASSERT_TRUE(session_read());
        EXPECT_TRUE(g_session == a || g_session == b);
    }
}
