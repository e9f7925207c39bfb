// A directory held for a call: by this process (and the programs it execs) alone, never by
// the programs it starts, and by nobody once the process holding it has ended.
#include "platform/directory_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kestrova::platform::DirectoryHold;
using kestrova::platform::hold_directory;

namespace {

class DirectoryLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kestrova-lock-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Whether another program could take the directory's lock now.
    bool free_for_another_program() const { return std::system(("flock -n '" + dir_ + "' true").c_str()) == 0; }

    std::string dir_;
};

TEST_F(DirectoryLock, OneProcessHoldsItUntilItEnds)
{
    int held_it[2], looked[2];
    ASSERT_EQ(::pipe(held_it), 0);
    ASSERT_EQ(::pipe(looked), 0);
    pid_t other = ::fork();
    if (other == 0) {
        char byte;
        bool held = hold_directory(dir_) == DirectoryHold::held;
        bool told = ::write(held_it[1], "x", 1) == 1 && ::read(looked[0], &byte, 1) == 1;
        ::_exit(held && told ? 0 : 1);
    }
    char byte;
    ASSERT_EQ(::read(held_it[0], &byte, 1), 1);
    EXPECT_EQ(hold_directory(dir_), DirectoryHold::busy);
    EXPECT_FALSE(free_for_another_program());
    EXPECT_EQ(::write(looked[1], "x", 1), 1);
    int status = 0;
    ::waitpid(other, &status, 0);
    EXPECT_EQ(status, 0);
    for (int fd : {held_it[0], held_it[1], looked[0], looked[1]})
        ::close(fd);

    EXPECT_TRUE(free_for_another_program());
    EXPECT_EQ(hold_directory(dir_), DirectoryHold::held);
    EXPECT_EQ(hold_directory(dir_ + "/."), DirectoryHold::held);   // the same directory: the same lock
    EXPECT_FALSE(free_for_another_program());
}

TEST_F(DirectoryLock, AProgramItStartsGetsNoDescriptorOfIt)
{
    ASSERT_EQ(hold_directory(dir_), DirectoryHold::held);
    int fd = std::atoi(std::getenv("KESTROVA_HELD_DIRECTORIES"));
    ASSERT_GT(fd, 2);
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);   // kept across the exec into the next program
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(::fcntl(fd, F_GETFD) == -1 ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
}

TEST_F(DirectoryLock, ADirectoryThatCannotBeOpenedIsUnlockable)
{
    EXPECT_EQ(hold_directory(dir_ + "/missing"), DirectoryHold::unlockable);
    EXPECT_TRUE(free_for_another_program());
}

}  // namespace
