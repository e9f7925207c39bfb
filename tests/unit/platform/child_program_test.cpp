// The child-program boundary with real children: what a child starts with, how its status
// comes back, and how it and its process group are ended.
#include "platform/child_program.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace kestrova::platform;

namespace {

using Steady = std::chrono::steady_clock;

ChildSpec sh(const std::string& script) { return program_child("/bin/sh", {"sh", "-c", script}); }

// Running, or stopped: not gone, and no zombie waiting for whoever inherited it.
bool alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, comm, state;
    return stat >> pid_text >> comm >> state && state != "Z" && state != "X";
}

pid_t pid_in(const std::string& path)
{
    for (auto end = Steady::now() + std::chrono::seconds(5); Steady::now() < end;) {
        std::ifstream in(path);
        pid_t pid = 0;
        if (in >> pid && pid > 0)
            return pid;
        ::usleep(10000);
    }
    return 0;
}

}  // namespace

// The door ignores and blocks signals, holds the caller's line on a descriptor without
// close-on-exec and has its own environment and directory: a child has none of it but
// what its description gives.
TEST(ChildProgram, StartsAsANewProgramWithOnlyWhatItIsGiven)
{
    std::string dir = std::filesystem::temp_directory_path() / "kestrova-child-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    int line[2];
    ASSERT_EQ(::pipe(line), 0);
    withhold_from_children(line[0], line[1]);
    ::signal(SIGUSR2, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    ::setenv("KESTROVA_TEST_KEPT", "door", 1);
    ::setenv("KESTROVA_TEST_PUT", "door", 1);

    // The shell clears what it is given of these itself: grep reports them as it found them.
    auto none_in_status = [](const char* field) {
        return program_child("/bin/grep", {"grep", "-q", std::string("^") + field + ":[[:space:]]*0*$", "/proc/self/status"});
    };
    EXPECT_EQ(run_child(none_in_status("SigIgn")), 0) << "no signal ignored";
    EXPECT_EQ(run_child(none_in_status("SigBlk")), 0) << "no signal blocked";
    struct Case {
        const char* what;
        std::string script;
    };
    const Case cases[] = {
        {"standard input is /dev/null", "test \"$(readlink /proc/self/fd/0)\" = /dev/null"},
        {"the caller's line is not open",
         "test ! -e /proc/self/fd/" + std::to_string(line[0]) + " && test ! -e /proc/self/fd/" + std::to_string(line[1])},
        {"a process group of its own", "read -r pid comm state ppid pgrp rest </proc/self/stat; test \"$pgrp\" = \"$pid\""},
        {"its directory", "test \"$(pwd -P)\" = \"$(cd '" + dir + "' && pwd -P)\""},
        {"the door's environment with its own entries over it",
         "test \"$KESTROVA_TEST_KEPT\" = door && test \"$KESTROVA_TEST_PUT\" = child && test \"$KESTROVA_TEST_NEW\" = 1"},
    };
    for (const Case& c : cases) {
        ChildSpec spec = sh(c.script);
        spec.cwd = dir;
        spec.environment = {"KESTROVA_TEST_PUT=other", "KESTROVA_TEST_NEW=1", "KESTROVA_TEST_PUT=child"};
        EXPECT_EQ(run_child(spec), 0) << c.what;
    }

    ::sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
    ::signal(SIGUSR2, SIG_DFL);
    withhold_from_children(-1, -1);
    ::close(line[0]);
    ::close(line[1]);
    ::unsetenv("KESTROVA_TEST_KEPT");
    ::unsetenv("KESTROVA_TEST_PUT");
    std::filesystem::remove_all(dir);
}

TEST(ChildProgram, TheExitStatusOrMinusOneForAnythingElse)
{
    struct Case {
        const char* what;
        ChildSpec spec;
        int status;
    };
    const Case cases[] = {
        {"an exit status", sh("exit 3"), 3},
        {"127 from a program that ran", sh("exit 127"), 127},
        {"a program that is not there", program_child("/nowhere/program", {"program"}), -1},
        {"a directory that is not there", [] { ChildSpec s = sh("exit 0"); s.cwd = "/nowhere"; return s; }(), -1},
        {"killed by a signal", sh("kill -9 $$"), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run_child(c.spec), c.status) << c.what;
}

// A child that ignores the signal, and a grandchild it left in its group, are killed after
// the grace time; one that obeys goes at once.
TEST(ChildProgram, EndingAChildEndsItsWholeProcessGroup)
{
    std::string dir = std::filesystem::temp_directory_path() / "kestrova-end-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    for (bool obeys : {false, true}) {
        std::string trap = obeys ? "" : "trap '' TERM; ";
        std::optional<Child> child =
            Child::spawn(sh(trap + "sleep 30 & echo $! >" + dir + "/grandchild; echo $$ >" + dir + "/child; wait"));
        ASSERT_TRUE(child);
        pid_t grandchild = pid_in(dir + "/grandchild");
        pid_t pid = pid_in(dir + "/child");
        ASSERT_GT(grandchild, 0);
        EXPECT_FALSE(child->ended());
        auto start = Steady::now();
        child->end(SIGTERM);
        auto took = Steady::now() - start;
        EXPECT_EQ(child->wait(), -1);
        EXPECT_FALSE(alive(pid)) << obeys;
        EXPECT_FALSE(alive(grandchild)) << obeys;
        if (obeys)
            EXPECT_LT(took, std::chrono::milliseconds(Child::END_GRACE_MS / 2));
        else
            EXPECT_GE(took, std::chrono::milliseconds(Child::END_GRACE_MS));
        std::filesystem::remove(dir + "/grandchild");
        std::filesystem::remove(dir + "/child");
    }
    std::filesystem::remove_all(dir);
}

TEST(ChildProgram, AChildStillRunningAtItsDeadlineIsEnded)
{
    ManualClock clock(1000);
    set_clock(&clock);
    ChildSpec spec = sh("exit 0");
    spec.limits.deadline = 2000;
    EXPECT_EQ(run_child(spec), 0);
    spec = sh("sleep 30");
    spec.limits.deadline = 1000;
    auto start = Steady::now();
    EXPECT_EQ(run_child(spec), -1);
    EXPECT_LT(Steady::now() - start, std::chrono::seconds(3));
    set_clock(nullptr);
}
