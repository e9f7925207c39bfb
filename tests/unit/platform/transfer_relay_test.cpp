// The transfer relay with real child programs on its pty and the caller on a socketpair.
#include "platform/child_program.h"
#include "platform/clock.h"
#include "platform/lines.h"
#include "platform/transfer_relay.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

using namespace kestrova::platform;

namespace {

using Bytes = std::string;
using Steady = std::chrono::steady_clock;

struct Caller {
    int door = -1, fd = -1;
    Caller()
    {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        door = sv[0];
        fd = sv[1];
        ::unsetenv("KESTROVA_LINE_STATE");
    }
    ~Caller()
    {
        if (fd >= 0)
            ::close(fd);
        ::close(door);
    }
    // Read until want has arrived (or the time is up); everything read.
    Bytes read_until(const Bytes& want, int timeout_ms = 5000)
    {
        auto end = Steady::now() + std::chrono::milliseconds(timeout_ms);
        while (got.find(want) == Bytes::npos && Steady::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[65536];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        }
        return got;
    }
    void send(const Bytes& b) { ASSERT_EQ(::write(fd, b.data(), b.size()), ssize_t(b.size())); }
    Bytes got;
};

// A child program written in sh; behind the relay, $KESTROVA_COM<port> is the relay's pty.
ChildPlan sh(const std::string& script) { return program_child("/bin/sh", {"sh", "-c", script}); }

RelayedRun run_sh(Port& line, const std::string& script, int port = 1) { return relay_transfer(sh(script), line, port); }

const Bytes ZFIN("**\x18" "B0800000000022d\r\x8a", 20);

}  // namespace

TEST(TransferRelay, RelaysBothWaysWithTelnetEscapingAndDrainsAtTheEnd)
{
    Caller caller;
    // A small socket buffer: the relay is still writing to the caller when the program ends.
    int small = 4096;
    ::setsockopt(caller.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(caller.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    TelnetLine line(caller.door);
    ASSERT_TRUE(line.open(1));
    caller.read_until(Bytes("\xff\xfd\x00", 3));
    caller.got.clear();
    caller.send(Bytes("\xff\xfb\x00", 3));   // the caller sends binary
    const Bytes expected = "ready" + Bytes("a\xff\xff\r\n\xff\xff", 7) + Bytes(65536, '\0');
    Bytes out;
    std::thread answer([&] {
        caller.read_until("ready");
        caller.send(Bytes("a\xff\xff\r\n", 5));   // 255 doubled by the caller's telnet
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        out = caller.read_until(expected);
    });
    // Reads four bytes from the port, writes them back with a 255 and 64 KB, and ends at once.
    int status = run_sh(line, "exec 3<>\"$KESTROVA_COM1\"; printf 'ready' >&3; "
                              "head -c 4 <&3 >&3; printf '\\377' >&3; head -c 65536 /dev/zero >&3").status;
    answer.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    EXPECT_FALSE(line.transfer_mode());   // the door has the line back
}

TEST(TransferRelay, OnlyTheTransferProgramRunsOnThePty)
{
    Caller caller;
    FdLine line(caller.door);
    ::setenv("KESTROVA_COM1", "/dev/the-bbs-port", 1);
    EXPECT_FALSE(relay_serves(line));   // not open: nothing to relay to
    EXPECT_EQ(run_sh(line, "exit 0").status, -1);
    ASSERT_TRUE(line.open(1));
    EXPECT_TRUE(relay_serves(line));
    EXPECT_EQ(run_sh(line, "test -c \"$KESTROVA_COM2\" && tty <\"$KESTROVA_COM2\" >/dev/null", 2).status, 0);
    EXPECT_EQ(run_child(sh("test \"$KESTROVA_COM1\" = /dev/the-bbs-port && test -z \"$KESTROVA_COM2\"")), 0);
    ::unsetenv("KESTROVA_COM1");
}

TEST(TransferRelay, ACallerWhoHangsUpEndsTheProgramAtOnce)
{
    Caller caller;
    FdLine line(caller.door);
    ASSERT_TRUE(line.open(1));
    std::thread hang_up([&] {
        caller.read_until("sending");
        ::close(caller.fd);
        caller.fd = -1;
    });
    auto start = Steady::now();
    // A program that ignores the hang-up signal is killed after its grace time.
    int status = run_sh(line, "trap '' HUP; printf sending >\"$KESTROVA_COM1\"; sleep 30").status;
    hang_up.join();
    EXPECT_EQ(status, -1);
    EXPECT_LT(Steady::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(line.carrier(1), 0);
}

// lrzsz's sz ends a Zmodem session with "OO" and at once drains and flushes its terminal; on
// a pty the flush throws "OO" away before the master has it, and the receiver waits three
// times ten seconds. The stand-in does the same, and the caller must still get "OO".
TEST(TransferRelay, TheSendersLastOverAndOutReachesTheReceiver)
{
    for (int round = 0; round < 5; ++round) {
        Caller caller;
        FdLine line(caller.door);
        ASSERT_TRUE(line.open(1));
        Bytes seen;
        std::thread receiver([&] {
            caller.read_until(ZFIN);
            caller.send(ZFIN);
            seen = caller.read_until(ZFIN + "OO", 2000);
        });
        const char* sender =
            "import os, termios\n"
            "fd = os.open(os.environ['KESTROVA_COM1'], os.O_RDWR)\n"
            "os.write(fd, b'**\\x18B0800000000022d\\r\\x8a')\n"
            "got = b''\n"
            "while b'B08' not in got: got += os.read(fd, 64)\n"
            "os.write(fd, b'OO')\n"
            "termios.tcdrain(fd)\n"
            "termios.tcflush(fd, termios.TCIOFLUSH)\n";
        EXPECT_EQ(relay_transfer(program_child("/usr/bin/python3", {"python3", "-c", sender}), line, 1).status, 0);
        receiver.join();
        EXPECT_EQ(seen, ZFIN + "OO") << round;
    }
}

// After a transfer the door waits for the caller's side to go quiet, unless the relay saw
// that nothing passed either way: then no transfer of the caller's took part.
TEST(TransferRelay, SaysWhetherAnyBytePassedTheLine)
{
    struct Case {
        const char* what;
        const char* script;
        Bytes caller_sends;   // while the program runs
        bool untouched;
    };
    const Case cases[] = {
        {"nothing either way", "exit 0", "", true},
        {"a failing program that wrote nothing", "exit 3", "", true},
        {"the program wrote one byte", "printf x >\"$KESTROVA_COM1\"", "", false},
        {"the caller sent a byte the program read", "head -c 1 <\"$KESTROVA_COM1\" >/dev/null", "C", false},
        {"the caller sent a byte the program never read", "sleep 0.5", "C", false},
    };
    for (const Case& c : cases) {
        Caller caller;
        FdLine line(caller.door);
        ASSERT_TRUE(line.open(1));
        if (!c.caller_sends.empty())
            caller.send(c.caller_sends);
        EXPECT_EQ(run_sh(line, c.script).line_untouched, c.untouched) << c.what;
    }
    // Without a relay the door cannot see the line during the transfer.
    Caller caller;
    FdLine closed(caller.door);
    EXPECT_FALSE(run_sh(closed, "exit 0").line_untouched);
}

// The end of a Zmodem session as it reaches the caller: exactly the sender's bytes, with
// whatever part of "OO" never came added, and no more; and whether the whole close passed.
TEST(TransferRelay, TheCloseOfASessionIsMadeWholeAndToldOf)
{
    struct Case {
        const char* what;
        const char* after_answer;   // what the sender writes once the receiver answered its ZFIN
        int fins;                   // ZFIN headers the sender writes
        bool answered;              // the receiver answers with its ZFIN
        Bytes gets;                 // all the caller receives
        bool closed;
    };
    const Case cases[] = {
        {"the whole close", "OO", 1, true, ZFIN + "OO", true},
        {"one O lost", "O", 1, true, ZFIN + "OO", true},
        {"both lost", "", 1, true, ZFIN + "OO", true},
        {"ZFIN twice", "OO", 2, true, ZFIN + ZFIN + "OO", true},
        {"no answer", "", 1, false, ZFIN, false},
        {"no Zmodem session", "", 0, false, "", false},
    };
    for (const Case& c : cases) {
        Caller caller;
        FdLine line(caller.door);
        ASSERT_TRUE(line.open(1));
        std::thread receiver([&] {
            if (c.answered) {
                caller.read_until(ZFIN);
                caller.send(ZFIN);
            }
        });
        std::string sender = "import os\n"
                 "fd = os.open(os.environ['KESTROVA_COM1'], os.O_RDWR)\n"
                 "for _ in range(" + std::to_string(c.fins) + "):\n"
                 "    os.write(fd, b'**\\x18B0800000000022d\\r\\x8a')\n"
                 "got = b''\n"
                 "while " + std::string(c.answered ? "True" : "False") + " and b'B08' not in got:\n"
                 "    got += os.read(fd, 64)\n"
                 "os.write(fd, b'" + c.after_answer + "')\n";
        RelayedRun run = relay_transfer(program_child("/usr/bin/python3", {"python3", "-c", sender}), line, 1);
        receiver.join();
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(caller.read_until("nothing more", 200), c.gets) << c.what;
        EXPECT_EQ(run.zmodem_closed, c.closed) << c.what;
    }
}

// What a telnet caller sends during a transfer reaches the program as the caller meant it:
// a binary caller's CR NUL and CR LF as they are, another's CR NUL as CR; and a CR the
// door read just before the transfer does not swallow the transfer's first NUL.
TEST(TransferRelay, ATelnetCallersBytesReachTheProgramAsMeant)
{
    struct Case {
        const char* what;
        bool binary;
        Bytes before;   // keys the door read before the transfer
        Bytes during;
        Bytes program_gets;
    };
    const Case cases[] = {
        {"binary CR NUL", true, "", Bytes("\r\0x", 3), Bytes("\r\0x", 3)},
        {"binary CR LF", true, "", "\r\nx", "\r\nx"},
        {"plain CR NUL", false, "", Bytes("\r\0x", 3), "\rx"},
        {"a NUL after the last key's CR", false, "y\r", Bytes("\0ab", 3), Bytes("\0ab", 3)},
        {"binary, a NUL after the last key's CR", true, "y\r", Bytes("\0ab", 3), Bytes("\0ab", 3)},
    };
    for (const Case& c : cases) {
        Caller caller;
        TelnetLine line(caller.door);
        ASSERT_TRUE(line.open(1));
        caller.read_until(Bytes("\xff\xfd\x00", 3));
        if (c.binary)
            caller.send(Bytes("\xff\xfb\x00", 3));
        caller.send(c.before);
        // The door takes the negotiation and the keys, as at a prompt.
        Bytes keys;
        uint8_t buf[64];
        for (int i = 0; i < 20; ++i) {
            keys.append(reinterpret_cast<char*>(buf), line.read_waiting(buf, sizeof buf));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(keys, c.before) << c.what;
        std::thread sending([&] {
            caller.read_until("ready");
            caller.send(c.during);
        });
        std::string out = std::string(::testing::TempDir()) + "/kestrova-relay-got";
        std::string script = "exec 3<>\"$KESTROVA_COM1\"; printf ready >&3; head -c " +
                             std::to_string(c.program_gets.size()) + " <&3 >" + out;
        ChildPlan program = sh(script);
        program.limits.deadline = kestrova::platform::clock().now() + 5;   // a program still waiting for bytes
        EXPECT_EQ(relay_transfer(program, line, 1).status, 0) << c.what;
        sending.join();
        std::ifstream got(out, std::ios::binary);
        EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>()), c.program_gets)
            << c.what;
        std::remove(out.c_str());
    }
}
