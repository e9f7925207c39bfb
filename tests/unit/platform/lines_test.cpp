// The lines beside the serial port over real socketpairs, TCP sockets and ptys: telnet
// negotiation and decoding, Return folding, 255 doubling, hang-ups, raw mode and its restore,
// and the limits of a write that the caller does not take (the serial port's too).
#include "platform/lines.h"

#include "platform/clock.h"
#include "platform/serial.h"
#include "platform/signals.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace kestrova::platform;

namespace {

using Bytes = std::string;

// Both ends of a connected pair: the door's line on one, the caller's side on the other.
struct Pair {
    int door = -1;
    int caller = -1;
    Pair()
    {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        door = sv[0];
        caller = sv[1];
        ::unsetenv("KESTROVA_LINE_STATE");
    }
    ~Pair()
    {
        close_caller();
        if (door >= 0)
            ::close(door);
    }
    void close_caller()
    {
        if (caller >= 0)
            ::close(caller);
        caller = -1;
    }
    // A socketpair queues what is written at the other end before write returns.
    void send(const Bytes& b) { ASSERT_EQ(::write(caller, b.data(), b.size()), ssize_t(b.size())); }
    // What reached the caller within a short wait.
    Bytes received(int wait_ms = 100)
    {
        Bytes out;
        pollfd p{caller, POLLIN, 0};
        while (::poll(&p, 1, wait_ms) > 0) {
            char buf[4096];
            ssize_t n = ::read(caller, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, size_t(n));
            wait_ms = 20;
        }
        return out;
    }
};

// Everything the line hands out now, one read_waiting after another, as long as its
// descriptor has bytes (a read that takes only protocol hands out nothing).
Bytes keys(Line& line)
{
    Bytes out;
    uint8_t buf[64];
    for (int reads = 0; reads < 10000; ++reads) {
        size_t n = line.read_waiting(buf, sizeof buf);
        out.append(reinterpret_cast<char*>(buf), n);
        pollfd p{line.wait_fd(), POLLIN, 0};
        if (n == 0 && (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)))
            break;
    }
    return out;
}

bool write_bytes(Line& line, const Bytes& b)
{
    return line.write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
}

const Bytes OFFERS("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x1f", 15);

Bytes B(const char* s, size_t n) { return Bytes(s, n); }

}  // namespace

TEST(TelnetLine, OffersEchoSuppressGoAheadAndBinaryAndAsksTheWindowSizeOnceAtOpen)
{
    Pair pair;
    TelnetLine line(pair.door);
    ASSERT_TRUE(line.open(1));
    EXPECT_EQ(pair.received(), OFFERS);
    line.close();
    // The next program of the call opens the line again: the offers were made already.
    TelnetLine next(pair.door);
    ASSERT_TRUE(next.open(1));
    EXPECT_EQ(pair.received(50), "");
}

TEST(TelnetLine, TakesProtocolOffTheInputWholeOrSplit)
{
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;   // one read each
        Bytes keys;
        Bytes answer;                // what the door sends back
    };
    const Case cases[] = {
        {"IAC IAC is one 255 byte", {B("a\xff\xff" "b", 4)}, B("a\xff" "b", 3), ""},
        {"IAC IAC split", {B("\xff", 1), B("\xff", 1)}, B("\xff", 1), ""},
        {"every kind of Return", {B("a\r\0b\r\nc\nd\re", 11)}, "a\rb\rc\rd\re", ""},
        {"CR NUL split across reads", {"x\r", B("\0y", 2)}, "x\ry", ""},
        {"CR LF split across reads", {"x\r", "\ny"}, "x\ry", ""},
        {"NAWS in a name, split three ways",
         {B("sam\xff\xfa\x1f\x00", 7), B("\x50\x00\x18\xff", 4), B("\xf0ple", 4)}, "sample", ""},
        {"TTYPE in a name", {B("sa\xff\xfa\x18\x00" "ANSI\xff\xf0mple\r", 17)}, "sample\r", ""},
        {"IAC inside a subnegotiation", {B("\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0ok", 12)}, "ok", ""},
        {"commands without options", {B("a\xff\xf1" "b\xff\xf6" "c", 7)}, "abc", ""},
        {"a caller who refuses everything", {B("\xff\xfe\x01\xff\xfe\x03\xff\xfe\x00\xff\xfc\x00", 12)}, "", ""},
        {"a caller who agrees", {B("\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00", 12)}, "", ""},
        {"other options refused once each, the window size taken",
         {B("\xff\xfb\x1f\xff\xfb\x18\xff\xfd\x18\xff\xfd\x05", 12)}, "",
         B("\xff\xfe\x18\xff\xfc\x18\xff\xfc\x05", 9)},
        {"the caller suppressing go-ahead is welcome", {B("\xff\xfb\x03", 3)}, "", B("\xff\xfd\x03", 3)},
        {"a refusal split across reads", {B("\xff", 1), B("\xfb", 1), B("\x27", 1)}, "", B("\xff\xfe\x27", 3)},
        {"compression asked of the door's input",
         {B("\xff\xfa\x56\xff\xf0", 5), "abc"}, "abc", ""},
        {"a subnegotiation longer than any buffer", {B("\xff\xfa\x18\x00", 4) + Bytes(17000, 'x') + B("\xff\xf0ok", 4)},
         "ok", ""},
        {"a subnegotiation ended by a command", {B("\xff\xfa\x18\x00" "ab\xff\xfb\x27" "cd", 11)}, "cd",
         B("\xff\xfe\x27", 3)},
        // 2000 times "a", deflated: what follows the caller's COMPRESS2 marker stays as it
        // came (its LF a Return), never inflated.
        {"a compressed stream the door never agreed to",
         {B("\xff\xfa\x56\xff\xf0" "\x78\x9c\x4b\x4c\x1c\x05\xa3\x60\x14\x8c\x82\x51\x30\x0a\x46\xc1\x50\x07\x00\x64"
            "\xc6\xf5\xef", 28)},
         B("\x78\x9c\x4b\x4c\x1c\x05\xa3\x60\x14\x8c\x82\x51\x30\x0d\x46\xc1\x50\x07\x00\x64\xc6\xf5\xef", 23), ""},
    };
    for (const Case& c : cases) {
        Pair pair;
        TelnetLine line(pair.door);
        ASSERT_TRUE(line.open(1));
        ASSERT_EQ(pair.received(), OFFERS);
        Bytes got;
        for (const Bytes& chunk : c.chunks) {
            pair.send(chunk);
            got += keys(line);
        }
        EXPECT_EQ(got, c.keys) << c.what;
        EXPECT_EQ(pair.received(30), c.answer) << c.what;
        EXPECT_EQ(line.carrier(1), 1) << c.what;
    }
}

TEST(TelnetLine, DoublesEvery255AndPassesAllBytesInATransfer)
{
    Pair pair;
    TelnetLine line(pair.door);
    ASSERT_TRUE(line.open(1));
    pair.received();
    Bytes all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    ASSERT_TRUE(write_bytes(line, all));
    Bytes escaped = all.substr(0, 255) + B("\xff\xff", 2);
    EXPECT_EQ(pair.received(), escaped);

    // The caller in binary mode sends every byte, 255 doubled; CR LF and CR NUL stay as
    // they are while a transfer program has the line.
    pair.send(B("\xff\xfb\x00", 3));
    keys(line);
    line.set_transfer_mode(true);
    pair.send(escaped);
    EXPECT_EQ(keys(line), all);
    line.set_transfer_mode(false);
    pair.send("\r\n");
    EXPECT_EQ(keys(line), "\r");
}

TEST(TelnetLine, CarriesItsStateAcrossTheHandOver)
{
    Pair pair;
    {
        TelnetLine line(pair.door);
        ASSERT_TRUE(line.open(1));
        pair.send(B("name\r", 5));
            EXPECT_EQ(keys(line), "name\r");
        line.close();   // before exec
    }
    // The NUL of the caller's CR NUL comes after the exec: it is not a second key.
    TelnetLine next(pair.door);
    ASSERT_TRUE(next.open(1));
    pair.send(B("\0y", 2));
    EXPECT_EQ(keys(next), "y");
}

TEST(TelnetLine, WhatWasSplitAcrossTheHandOverIsTakenWholeAndUnusedKeysGoWithIt)
{
    struct Case {
        const char* what;
        Bytes before;    // reaches the program before the exec
        Bytes unused;    // keys it read and did not use
        Bytes after;     // reaches the next program
        Bytes keys;      // the next program's keys
        Bytes answer;    // what the next program sends back
    };
    const Case cases[] = {
        {"a negotiation cut after its IAC", B("ab\xff", 3), "", B("\xfb\x27" "cd", 4), "cd", B("\xff\xfe\x27", 3)},
        {"a negotiation cut after its verb", B("\xff\xfd", 2), "", B("\x27" "cd", 3), "cd", B("\xff\xfc\x27", 3)},
        {"a subnegotiation cut in its body", B("\xff\xfa\x18\x00" "AN", 6), "", B("SI\xff\xf0" "ok", 6), "ok", ""},
        {"a subnegotiation cut after an IAC in its body", B("\xff\xfa\x18\x00" "AN\xff", 7), "",
         B("\xf0" "ok", 3), "ok", ""},
        {"keys typed ahead", "l\r", "l\r", "1\r", "l\r1\r", ""},
        {"keys typed ahead, an IAC behind them", B("l\r\xff", 3), "l\r", B("\xff" "x", 2), B("l\r\xffx", 4), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair pair;
        {
            TelnetLine line(pair.door);
            ASSERT_TRUE(line.open(1));
            pair.received();
            pair.send(c.before);
            keys(line);
            line.unread(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(c.unused.data()), c.unused.size()));
            line.close();   // before the exec
        }
        TelnetLine next(pair.door);
        ASSERT_TRUE(next.open(1));
        pair.send(c.after);
        EXPECT_EQ(keys(next), c.keys);
        EXPECT_EQ(pair.received(30), c.answer);
    }
}

TEST(TelnetLine, TheWindowSizeIsTheCallersLastNaws)
{
    const Bytes WILL_NAWS = B("\xff\xfb\x1f", 3);
    auto naws = [](int columns, int rows) {
        Bytes body = {char(columns >> 8), char(columns & 255), char(rows >> 8), char(rows & 255)};
        Bytes escaped;
        for (char c : body)
            escaped += c == '\xff' ? B("\xff\xff", 2) : Bytes(1, c);
        return B("\xff\xfa\x1f", 3) + escaped + B("\xff\xf0", 2);
    };
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;
        std::optional<TerminalSize> size;
    };
    const Bytes wide = naws(132, 37);
    const Case cases[] = {
        {"none told", {"x"}, std::nullopt},
        {"told whole", {WILL_NAWS + wide}, TerminalSize{132, 37}},
        {"told in three pieces", {WILL_NAWS + wide.substr(0, 4), wide.substr(4, 3), wide.substr(7)}, TerminalSize{132, 37}},
        {"a 255 in it", {WILL_NAWS + naws(255, 0x1ff)}, TerminalSize{255, 511}},
        {"told again after a resize", {WILL_NAWS + naws(100, 30), "ab", naws(132, 37)}, TerminalSize{132, 37}},
        {"a body too long is none", {WILL_NAWS + B("\xff\xfa\x1f\x00\x50\x00\x18\x00\xff\xf0", 10)}, std::nullopt},
        {"a body too short is none", {WILL_NAWS + B("\xff\xfa\x1f\x00\x50\x00\xff\xf0", 8)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair pair;
        TelnetLine line(pair.door);
        ASSERT_TRUE(line.open(1));
        for (const Bytes& chunk : c.chunks) {
            pair.send(chunk);
            keys(line);
        }
        EXPECT_EQ(line.terminal_size(), c.size);
        // The next program of the call knows it too.
        line.close();
        TelnetLine next(pair.door);
        ASSERT_TRUE(next.open(1));
        EXPECT_EQ(next.terminal_size(), c.size);
    }
}

TEST(Line, APtysWindowIsTheTerminalSizeAsItIsNow)
{
    for (int way = 0; way < 3; ++way) {
        int master, slave;
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 40;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
        ::unsetenv("KESTROVA_LINE_STATE");
        std::unique_ptr<Port> port;
        int saved_in = ::dup(0), saved_out = ::dup(1);
        if (way == 0) {
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            port = std::make_unique<StdioLine>();
        } else if (way == 1) {
            port = std::make_unique<FdLine>(slave);
        } else {
            ::setenv("KESTROVA_COM9", ::ttyname(slave), 1);
            port = std::make_unique<SerialPort>();
        }
        ASSERT_TRUE(port->open(9));
        EXPECT_EQ(port->terminal_size(), (TerminalSize{100, 40})) << way;
        size.ws_col = 132;   // the caller's window changes (SIGWINCH)
        size.ws_row = 50;
        ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
        EXPECT_EQ(port->terminal_size(), (TerminalSize{132, 50})) << way;
        port->close();
        port.reset();
        ::dup2(saved_in, 0);
        ::dup2(saved_out, 1);
        ::close(saved_in);
        ::close(saved_out);
        ::close(master);
        ::close(slave);
    }
    Pair pair;   // a socket has no window
    FdLine line(pair.door);
    ASSERT_TRUE(line.open(1));
    EXPECT_EQ(line.terminal_size(), std::nullopt);
}

TEST(FdLine, PlainBytesWithReturnsFoldedOnlyForKeys)
{
    Pair pair;
    FdLine line(pair.door);
    ASSERT_TRUE(line.open(1));
    EXPECT_EQ(pair.received(30), "");   // no telnet on a plain line
    pair.send(B("a\r\nb\xff\xff\r\0c\n", 10));
    EXPECT_EQ(keys(line), B("a\rb\xff\xff\rc\r", 8));
    ASSERT_TRUE(write_bytes(line, B("\xff\r\n", 3)));
    EXPECT_EQ(pair.received(), B("\xff\r\n", 3));
    line.set_transfer_mode(true);
    pair.send(B("\r\n\r\0", 4));
    EXPECT_EQ(keys(line), B("\r\n\r\0", 4));
}

TEST(TelnetLine, DiscardInputDropsWhatWaits)
{
    Pair pair;
    TelnetLine line(pair.door);
    ASSERT_TRUE(line.open(1));
    pair.received();
    pair.send(B("typed ahead\xff\xfb\x18", 14));
    line.discard_input();
    EXPECT_EQ(pair.received(30), B("\xff\xfe\x18", 3));   // the negotiation in it is still answered
    pair.send("k");
    EXPECT_EQ(keys(line), "k");
}

// ---------------------------------------------------------------- hang-ups

namespace {

// A TCP connection on the loopback interface: door's end and caller's end.
std::pair<int, int> tcp_pair()
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(listener, 1);
    int caller = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int door = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    return {door, caller};
}

void reset_connection(int fd)
{
    linger l{1, 0};   // closing with a zero linger time sends RST
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

}  // namespace

TEST(Line, EveryKindOfHangUpDropsTheCarrierForGood)
{
    enum class Kind { SocketEof, SocketReset, WriteAfterReset, PtyMasterClosed };
    for (Kind kind : {Kind::SocketEof, Kind::SocketReset, Kind::WriteAfterReset, Kind::PtyMasterClosed}) {
        int door = -1, caller = -1;
        if (kind == Kind::PtyMasterClosed) {
            ASSERT_EQ(::openpty(&caller, &door, nullptr, nullptr, nullptr), 0);
        } else {
            std::tie(door, caller) = tcp_pair();
        }
        FdLine line(door);
        ASSERT_TRUE(line.open(1));
        EXPECT_EQ(line.carrier(1), 1);
        if (kind == Kind::SocketEof || kind == Kind::PtyMasterClosed)
            ::close(caller);
        else
            reset_connection(caller);
        ::usleep(20000);
        if (kind == Kind::WriteAfterReset) {
            bool ok = true;
            for (int i = 0; i < 10 && ok; ++i)   // the first write may still be taken
                ok = write_bytes(line, "lost");
            EXPECT_FALSE(ok);
        } else {
            keys(line);
        }
        EXPECT_EQ(line.carrier(1), 0) << int(kind);
        EXPECT_FALSE(write_bytes(line, "x")) << int(kind);
        ::close(door);
    }
}

TEST(Line, ACallerGoneBeforeTheDoorOpensHasNoCarrier)
{
    {
        Pair pair;
        FdLine line(pair.door);
        EXPECT_EQ(line.carrier(1), 1);
        pair.close_caller();
        EXPECT_EQ(line.carrier(1), 0);
    }
    {
        auto [door, caller] = tcp_pair();
        FdLine line(door);
        EXPECT_EQ(line.carrier(1), 1);
        ::close(caller);   // a FIN alone: the door's end is still half open
        ::usleep(20000);
        EXPECT_EQ(line.carrier(1), 0);
        ::close(door);
    }
    int master, slave;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    FdLine line(slave);
    EXPECT_EQ(line.carrier(1), 1);
    ::close(master);
    EXPECT_EQ(line.carrier(1), 0);
    ::close(slave);
}

// ---------------------------------------------------------------- raw mode

namespace {

// A pty left cooked with echo on, as the BBS leaves it, put on standard input and output
// for the test.
class CookedStdio : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        termios t;
        ::tcgetattr(slave_, &t);
        t.c_lflag |= ECHO | ICANON | ISIG;
        t.c_iflag |= ICRNL | IXON;
        t.c_oflag |= OPOST | ONLCR;
        ::tcsetattr(slave_, TCSANOW, &t);
        ::tcgetattr(slave_, &cooked_);
        saved_in_ = ::dup(0);
        saved_out_ = ::dup(1);
        ::dup2(slave_, 0);
        ::dup2(slave_, 1);
        ::unsetenv("KESTROVA_LINE_STATE");
    }
    void TearDown() override
    {
        ::dup2(saved_in_, 0);
        ::dup2(saved_out_, 1);
        ::close(saved_in_);
        ::close(saved_out_);
        ::close(master_);
        ::close(slave_);
    }
    termios now() const
    {
        termios t;
        ::tcgetattr(slave_, &t);
        return t;
    }
    bool is_cooked() const
    {
        termios t = now();
        return t.c_lflag == cooked_.c_lflag && t.c_iflag == cooked_.c_iflag && t.c_oflag == cooked_.c_oflag;
    }
    int master_ = -1, slave_ = -1, saved_in_ = -1, saved_out_ = -1;
    termios cooked_{};
};

}  // namespace

TEST_F(CookedStdio, RawForTheCallAndRestoredOnCloseAndOnRestore)
{
    {
        StdioLine line;
        ASSERT_TRUE(line.open(1));
        termios t = now();
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        // The caller's keys arrive as typed, the door's bytes leave as written.
        ASSERT_EQ(::write(master_, "ab\r", 3), 3);
        ::usleep(20000);
        EXPECT_EQ(keys(line), "ab\r");
        ASSERT_TRUE(write_bytes(line, "x\r\n"));
        char buf[16];
        ::usleep(20000);
        EXPECT_EQ(Bytes(buf, size_t(::read(master_, buf, sizeof buf))), "x\r\n");   // no echo before it
        line.close();
        EXPECT_TRUE(is_cooked());
    }
    {
        StdioLine line;
        ASSERT_TRUE(line.open(1));
        EXPECT_FALSE(is_cooked());
        restore_line_settings();   // what the exit path runs, also from a signal handler
        EXPECT_TRUE(is_cooked());
    }
}

// The kit's line is a static object: its end puts the settings back.
TEST_F(CookedStdio, AProgramThatEndsWithoutClosingStillPutsTheSettingsBack)
{
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        static StdioLine line;
        line.open(1);
        std::exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(is_cooked());
}

TEST(LineWord, TheWordsAndWhatTheyName)
{
    struct Case {
        const char* word;
        bool valid;
        LineKind kind;
        int fd;
    };
    const Case cases[] = {
        {"stdio", true, LineKind::Stdio, 0}, {"fd5", true, LineKind::Fd, 5},
        {"telnet0", true, LineKind::Telnet, 0}, {"telnet12", true, LineKind::Telnet, 12},
        {"fd", false, {}, 0}, {"fdx", false, {}, 0}, {"fd5x", false, {}, 0}, {"telnet-1", false, {}, 0},
        {"telnet", false, {}, 0}, {"telnet 3", false, {}, 0}, {"stdio2", false, {}, 0},
        {"fd9999999999", false, {}, 0},
    };
    for (const Case& c : cases) {
        std::optional<LineChoice> choice = line_word(c.word);
        ASSERT_EQ(choice.has_value(), c.valid) << c.word;
        if (!choice)
            continue;
        EXPECT_EQ(choice->kind, c.kind) << c.word;
        EXPECT_EQ(choice->fd, c.fd) << c.word;
        EXPECT_EQ(line_word_text(*choice), c.word);
    }
}

namespace {

LineChoice on_descriptor(LineKind kind, int fd)
{
    LineChoice choice;
    choice.kind = kind;
    choice.fd = fd;
    return choice;
}

}  // namespace

TEST(LineWord, ADescriptorMustBeOpenBothWays)
{
    Pair pair;
    EXPECT_EQ(line_problem(on_descriptor(LineKind::Fd, pair.door)), "");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(line_problem(on_descriptor(LineKind::Telnet, fds[0])),
              "descriptor " + std::to_string(fds[0]) + " is not open for reading and writing");
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(line_problem(on_descriptor(LineKind::Fd, fds[0])), "descriptor " + std::to_string(fds[0]) + " is not open");
}

// ---------------------------------------------------------------- a caller who stops reading

namespace {

// One line of each way of writing: a socket, a terminal that is no socket, and the serial
// port on a pty. The caller's end is never read unless a test reads it.
struct StalledLine {
    const char* what;
    int caller = -1;
    int door = -1;
    std::unique_ptr<Port> port;

    static StalledLine make(int which)
    {
        StalledLine s;
        if (which == 0) {
            s.what = "a socket";
            int sv[2];
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
            s.door = sv[0];
            s.caller = sv[1];
            int small = 4096;   // as little room between the two ends as a pty has
            ::setsockopt(s.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            ::setsockopt(s.caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            s.port = std::make_unique<FdLine>(s.door);
        } else {
            EXPECT_EQ(::openpty(&s.caller, &s.door, nullptr, nullptr, nullptr), 0);
            if (which == 1) {
                s.what = "a terminal";
                s.port = std::make_unique<FdLine>(s.door);
            } else {
                s.what = "the serial port on a pty";
                ::setenv("KESTROVA_COM9", ::ttyname(s.door), 1);
                s.port = std::make_unique<SerialPort>();
            }
        }
        ::unsetenv("KESTROVA_LINE_STATE");
        EXPECT_TRUE(s.port->open(9));
        return s;
    }
    StalledLine() = default;
    StalledLine(StalledLine&&) = default;
    ~StalledLine()
    {
        port.reset();
        for (int fd : {caller, door})
            if (fd >= 0)
                ::close(fd);
    }
    // A write far larger than any buffer between the two ends; how long it took.
    bool write_much(int64_t& took_ms)
    {
        std::vector<uint8_t> much(4 << 20, 'x');
        int64_t start = monotonic_ms();
        bool ok = port->write(much);
        took_ms = monotonic_ms() - start;
        return ok;
    }
};

constexpr int LINE_WAYS = 3;

// Runs body in a child process (signals are noted for the whole process, and a write that
// never ends must not hold the tests): its exit code, or -1 when it had not ended in time.
int in_child(const std::function<int()>& body, const std::function<void(pid_t)>& meanwhile = nullptr)
{
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    if (meanwhile)
        meanwhile(pid);
    for (int waited_ms = 0; waited_ms < 5000; waited_ms += 10) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace

TEST(WriteLimits, AWriteTheCallerDoesNotTakeEndsAtTheDeadlineOrWhenNothingMoves)
{
    enum Ending { deadline, idle };
    for (Ending ending : {deadline, idle}) {
        for (int way = 0; way < LINE_WAYS; ++way) {
            int code = in_child([&] {
                StalledLine s = StalledLine::make(way);
                WriteLimits limits;
                if (ending == deadline)
                    limits.deadline_ms = monotonic_ms() + 300;
                else
                    limits.idle_ms = 300;
                s.port->set_write_limits(limits);
                int64_t took = 0;
                if (s.write_much(took) || took < 280 || took > 1500)
                    return 1;
                // Taken as a caller who has gone: the next write fails at once.
                if (s.port->carrier(9) != 0 || s.write_much(took) || took > 100)
                    return 2;
                return 0;
            });
            EXPECT_EQ(code, 0) << (ending == deadline ? "deadline" : "idle") << " on way " << way;
        }
    }
}

TEST(WriteLimits, ACallerWhoReadsSlowlyIsNeverIdle)
{
    for (int way = 0; way < LINE_WAYS; ++way) {
        StalledLine s = StalledLine::make(way);
        SCOPED_TRACE(s.what);
        s.port->set_write_limits({.deadline_ms = 0, .idle_ms = 300, .wake_fd = -1});
        // A reader that takes a little every 100 ms, for longer than the idle time.
        std::atomic<bool> done{false};
        std::thread reader([&] {
            char buf[4096];
            while (!done) {
                ::usleep(100000);
                if (::read(s.caller, buf, sizeof buf) <= 0)
                    break;
            }
        });
        std::vector<uint8_t> some(48 * 1024, 'y');
        int64_t start = monotonic_ms();
        EXPECT_TRUE(s.port->write(some));
        int64_t took = monotonic_ms() - start;
        done = true;
        reader.join();
        EXPECT_GT(took, 500) << "the writes were not slow enough to test the idle time";
        EXPECT_EQ(s.port->carrier(9), 1);
    }
}

TEST(WriteLimits, AnEndingSignalEndsAStalledWriteAtOnceAndAChildsEndDoesNot)
{
    enum class Sent { term, hang_up, child_end };
    for (Sent sent : {Sent::term, Sent::hang_up, Sent::child_end}) {
        for (int way = 0; way < LINE_WAYS; ++way) {
            auto body = [&] {
                install_door_signals();
                StalledLine s = StalledLine::make(way);
                // Without a signal only the idle time ends the write.
                s.port->set_write_limits({.deadline_ms = 0, .idle_ms = 800, .wake_fd = signal_wake_fd()});
                if (sent == Sent::child_end && ::fork() == 0) {
                    ::usleep(100000);
                    ::_exit(0);
                }
                int64_t took = 0;
                bool ok = s.write_much(took);
                bool ended_at_once = took < 600;
                bool expected = sent == Sent::child_end ? !ended_at_once : ended_at_once;
                return !ok && s.port->carrier(9) == 0 && expected ? 0 : 1;
            };
            auto signal_it = [&](pid_t pid) {
                if (sent == Sent::child_end)
                    return;
                ::usleep(200000);
                ::kill(pid, sent == Sent::term ? SIGTERM : SIGHUP);
            };
            EXPECT_EQ(in_child(body, signal_it), 0) << "way " << way << " signal " << int(sent);
        }
    }
}
