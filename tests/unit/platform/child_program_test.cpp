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

ChildPlan sh(const std::string& script) { return program_child("/bin/sh", {"sh", "-c", script}); }

// Running, or stopped: not gone, and no zombie waiting for whoever inherited it.
bool alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, comm, state;
    return stat >> pid_text >> comm >> state && state != "Z" && state != "X";
}

// Gone once the kernel has run a kill sent to it: a signal to a process group is delivered to
// each member as it is next scheduled.
bool gone_soon(pid_t pid)
{
    for (int i = 0; i < 100 && alive(pid); ++i)
        ::usleep(10000);
    return !alive(pid);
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
        ChildPlan plan = sh(c.script);
        plan.cwd = dir;
        plan.environment = {"KESTROVA_TEST_PUT=other", "KESTROVA_TEST_NEW=1", "KESTROVA_TEST_PUT=child"};
        EXPECT_EQ(run_child(plan), 0) << c.what;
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
        ChildPlan plan;
        int status;
    };
    const Case cases[] = {
        {"an exit status", sh("exit 3"), 3},
        {"127 from a program that ran", sh("exit 127"), 127},
        {"a program that is not there", program_child("/nowhere/program", {"program"}), -1},
        {"a directory that is not there", [] { ChildPlan s = sh("exit 0"); s.cwd = "/nowhere"; return s; }(), -1},
        {"killed by a signal", sh("kill -9 $$"), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run_child(c.plan), c.status) << c.what;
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
        EXPECT_TRUE(gone_soon(grandchild)) << obeys;
        if (obeys)
            EXPECT_LT(took, std::chrono::milliseconds(Child::END_GRACE_MS / 2));
        else
            EXPECT_GE(took, std::chrono::milliseconds(Child::END_GRACE_MS));
        std::filesystem::remove(dir + "/grandchild");
        std::filesystem::remove(dir + "/child");
    }
    std::filesystem::remove_all(dir);
}

// What a child leaves running in its process group when it ends goes with it.
TEST(ChildProgram, WhatAChildLeftInItsGroupEndsWithIt)
{
    std::string dir = std::filesystem::temp_directory_path() / "kestrova-left-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    EXPECT_EQ(run_child(sh("sleep 30 & echo $! >" + dir + "/grandchild")), 0);
    pid_t grandchild = pid_in(dir + "/grandchild");
    ASSERT_GT(grandchild, 0);
    // Killed before the child's status came back.
    EXPECT_TRUE(gone_soon(grandchild));
    std::filesystem::remove_all(dir);
}

// What a child started in a session of its own, out of reach of a kill of its group, goes
// with it too: when the child ends by itself, and when it is ended.
TEST(ChildProgram, WhatAChildStartedInASessionOfItsOwnEndsWithIt)
{
    std::string dir = std::filesystem::temp_directory_path() / "kestrova-session-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    std::string start = "setsid -f sh -c 'echo $$ >" + dir + "/escaped.new; mv " + dir + "/escaped.new " + dir +
                        "/escaped; exec sleep 30'; while [ ! -e " + dir + "/escaped ]; do sleep 0.01; done; ";
    for (bool ended : {false, true}) {
        std::optional<Child> child = Child::spawn(sh(start + (ended ? "echo $$ >" + dir + "/ready; sleep 30" : "true")));
        ASSERT_TRUE(child);
        pid_t escaped = pid_in(dir + "/escaped");
        ASSERT_GT(escaped, 0);
        ASSERT_EQ(::getsid(escaped), escaped) << "the grandchild leads a session of its own";
        if (ended) {
            pid_in(dir + "/ready");
            child->end(SIGTERM);
        }
        child->wait();
        EXPECT_TRUE(gone_soon(escaped)) << ended;
        std::filesystem::remove(dir + "/escaped");
        std::filesystem::remove(dir + "/ready");
    }
    std::filesystem::remove_all(dir);
}

// A door killed with SIGKILL cannot end its child: the keeper does, with the child's group,
// within the grace time.
TEST(ChildProgram, AChildAndItsGroupDieWithAKilledDoor)
{
    std::string dir = std::filesystem::temp_directory_path() / "kestrova-killed-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    for (const char* trap : {"", "trap '' HUP; "}) {
        std::filesystem::remove(dir + "/child");
        std::filesystem::remove(dir + "/grandchild");
        pid_t door = ::fork();
        ASSERT_GE(door, 0);
        if (door == 0) {
            std::optional<Child> child = Child::spawn(
                sh(std::string(trap) + "sleep 30 & echo $! >" + dir + "/grandchild; echo $$ >" + dir + "/child; wait"));
            if (child)
                pid_in(dir + "/child");
            ::raise(SIGKILL);
        }
        ::waitpid(door, nullptr, 0);
        pid_t child = pid_in(dir + "/child");
        pid_t grandchild = pid_in(dir + "/grandchild");
        ASSERT_GT(child, 0);
        ASSERT_GT(grandchild, 0);
        auto end = Steady::now() + std::chrono::milliseconds(Child::END_GRACE_MS + 1000);
        while ((alive(child) || alive(grandchild)) && Steady::now() < end)
            ::usleep(10000);
        EXPECT_FALSE(alive(child)) << trap;
        EXPECT_FALSE(alive(grandchild)) << trap;
    }
    std::filesystem::remove_all(dir);
}

// Should its keeper be killed as well, the child dies with it.
TEST(ChildProgram, AChildDiesWithItsKeeper)
{
    std::string dir = std::filesystem::temp_directory_path() / "kestrova-keeper-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    std::optional<Child> child = Child::spawn(sh("trap '' HUP TERM; echo $$ >" + dir + "/child; exec sleep 30"));
    ASSERT_TRUE(child);
    pid_t pid = pid_in(dir + "/child");
    ASSERT_GT(pid, 0);
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, comm, state;
    pid_t keeper = 0;
    stat >> pid_text >> comm >> state >> keeper;
    ASSERT_GT(keeper, 0);
    ::kill(keeper, SIGKILL);
    EXPECT_EQ(child->wait(), -1);
    for (int i = 0; i < 100 && alive(pid); ++i)
        ::usleep(10000);
    EXPECT_FALSE(alive(pid));
    std::filesystem::remove_all(dir);
}

// A file-size limit stops a write at the limit; a processor-time limit ends a child that
// spins. Either way the child did not end normally.
TEST(ChildProgram, AChildIsHeldToItsLimits)
{
    std::string dir = std::filesystem::temp_directory_path() / "kestrova-limits-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    std::string file = dir + "/written";
    struct Case {
        const char* what;
        std::string script;
        ChildLimits limits;
        int status;
        uintmax_t written;
    };
    const Case cases[] = {
        {"no limit", "exec head -c 5000 /dev/zero >" + file, {}, 0, 5000},
        {"within the file size", "exec head -c 5000 /dev/zero >" + file, {.file_bytes = 5000}, 0, 5000},
        {"past the file size", "exec head -c 5000 /dev/zero >" + file, {.file_bytes = 1000}, -1, 1000},
        {"past the processor time", "while :; do :; done", {.cpu_seconds = 1}, -1, 0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(file);
        ChildPlan plan = sh(c.script);
        plan.limits = c.limits;
        plan.limits.deadline = kestrova::platform::clock().now() + 5;   // a child the limit did not stop
        auto start = Steady::now();
        EXPECT_EQ(run_child(plan), c.status) << c.what;
        EXPECT_LT(Steady::now() - start, std::chrono::seconds(3)) << c.what;
        if (c.written > 0) {
            EXPECT_EQ(std::filesystem::file_size(file), c.written) << c.what;
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(ChildProgram, AChildStillRunningAtItsDeadlineIsEnded)
{
    ManualClock clock(1000);
    set_clock(&clock);
    ChildPlan plan = sh("exit 0");
    plan.limits.deadline = 2000;
    EXPECT_EQ(run_child(plan), 0);
    plan = sh("sleep 30");
    plan.limits.deadline = 1000;
    auto start = Steady::now();
    EXPECT_EQ(run_child(plan), -1);
    EXPECT_LT(Steady::now() - start, std::chrono::seconds(3));
    set_clock(nullptr);
}
