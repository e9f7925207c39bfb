// The port words of the lines beside the serial port: what they set, where the line's kind
// goes for the programs of the call, and the one-line refusals.
#include "records/session_record.h"
#include "front_end/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrova;

namespace {

// Starts the front end with one end of a connected socket pair as the descriptor that a word may
// name. KESTROVA_LINE is filled beforehand, so a test can tell a start that set it, one that
// cleared it and one that never touched it.
class LineWords : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kestrova-lines-XXXXXX";
        home_ = std::string(::mkdtemp(tmpl)) + "/";
        // An empty file is enough, but it has to be there: without the viewer in the home
        // directory the start-up ends before a Fresh result.
        std::ofstream(home_ + "VIEW.OVL") << "";
        old_ = fs::current_path();
        fs::current_path(home_);
        int sv[2];
        // A socket is open in both directions, as the telnet word demands; the end of a pipe would
        // be refused.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        fd_ = sv[0];
        other_ = sv[1];
        ::setenv("KESTROVA_LINE", "left over", 1);
    }
    void TearDown() override
    {
        fs::current_path(old_);
        fs::remove_all(home_);
        ::close(fd_);
        ::close(other_);
        ::unsetenv("KESTROVA_LINE");
    }
    StartResult run(const std::vector<std::string>& words)
    {
        // Both streams are captured because the refusals of line words go to standard error, while
        // standard output must stay empty.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The second argument is the program's own path, from which the start-up takes the home
        // directory.
        StartResult r = front_end_startup(words, home_ + "KESTROVA.EXE");
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return r;
    }
    static std::string line_variable()
    {
        const char* v = std::getenv("KESTROVA_LINE");
        // getenv() gives null for a variable that is not set, and a std::string must not be built
        // from null. The marker also keeps unset apart from empty.
        return v == nullptr ? "(unset)" : v;
    }
    std::string home_, out_, err_;
    fs::path old_;
    int fd_ = -1, other_ = -1;
};

}  // namespace

TEST_F(LineWords, ALineWordIsTheCallersPortForTheWholeCall)
{
    std::string fd = std::to_string(fd_);
    struct Case {
        std::vector<std::string> words;
        std::string line;    // KESTROVA_LINE after the start-up
        int local_mode;
    } cases[] = {
        {{"x.zip", "STDIO"}, "stdio", 0},
        {{"x.zip", "Fd" + fd}, "fd" + fd, 0},
        {{"x.zip", "-a0", "telnet" + fd, "-t5"}, "telnet" + fd, 0},
        {{"x.zip", "telnet" + fd, "com2"}, "(unset)", 0},    // a later port word wins
        {{"x.zip", "stdio", "local"}, "(unset)", 1},
        {{"x.zip", "com1", "fd" + fd}, "fd" + fd, 0},
        {{"x.zip", "com1"}, "(unset)", 0},                    // nothing left over from elsewhere
    };
    // The variable is filled again for each case because the start before has changed it. The
    // plain com1 case relies on this to show that a serial port clears an old value.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        ::setenv("KESTROVA_LINE", "left over", 1);
        StartResult r = run(c.words);
        ASSERT_EQ(r.kind, StartKind::Fresh) << out_ << err_;
        EXPECT_EQ(out_ + err_, "");
        EXPECT_EQ(line_variable(), c.line);
        EXPECT_EQ(g_session.local_mode, c.local_mode);
        // Only a final com2 moves the port; the line words, local and com1 all leave it at 1.
        EXPECT_EQ(g_session.com_port, c.words.back() == "com2" ? 2 : 1);
    }
}

TEST_F(LineWords, AMalformedLineWordEndsTheStartUpWithOneLine)
{
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Closing the number first makes sure that it is not open; if it never was, close() merely
    // fails.
    int closed = 900;   // high enough that the capture of the output does not take it
    ::close(closed);
    // The read end of a pipe is open but cannot be written, so telnet with it gets another message
    // than the closed descriptor does.
    std::string c = std::to_string(closed), p = std::to_string(pipe_fds[0]);
    const std::string expected_port = ": a port is com1, com2, local, stdio, fd<N>, telnet<N>, tcp[<HOST>:]<PORT> or "
                                      "tcptelnet[<HOST>:]<PORT>\n";
    // The messages show the word in lower case, so FDX is reported as fdx. Three kinds of refusal
    // are covered: a word of the wrong form, including ports 0 and 65536 just outside the range, a
    // descriptor that cannot serve, and a host that is not loopback.
    struct Case {
        std::string word;
        std::string message;
    } cases[] = {
        {"fd", "Invalid port fd" + expected_port},
        {"FDX", "Invalid port fdx" + expected_port},
        {"telnet-1", "Invalid port telnet-1" + expected_port},
        {"telnet", "Invalid port telnet" + expected_port},
        {"fd" + c, "Invalid port fd" + c + ": descriptor " + c + " is not open\n"},
        {"telnet" + p, "Invalid port telnet" + p + ": descriptor " + p + " is not open for reading and writing\n"},
        {"tcp", "Invalid port tcp" + expected_port},
        {"tcp0", "Invalid port tcp0" + expected_port},
        {"tcp65536", "Invalid port tcp65536" + expected_port},
        {"tcptelnet127.0.0.1:", "Invalid port tcptelnet127.0.0.1:" + expected_port},
        {"TCP:23", "Invalid port tcp:23" + expected_port},
        {"tcp10.0.0.1:23", "Invalid port tcp10.0.0.1:23: 10.0.0.1 is no loopback address (127.x.x.x, ::1, localhost)\n"},
        {"tcptelnetbbs.example.org:23",
         "Invalid port tcptelnetbbs.example.org:23: bbs.example.org is no loopback address (127.x.x.x, ::1, localhost)\n"},
        {"tcp[::2]:23", "Invalid port tcp[::2]:23: ::2 is no loopback address (127.x.x.x, ::1, localhost)\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.word);
        // The good com1 at the end does not rescue the start: a later port word replaces an
        // earlier one only if that one was valid.
        StartResult r = run({"x.zip", "-a0", k.word, "com1"});
        EXPECT_EQ(r.kind, StartKind::Exit);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(err_, k.message);
        EXPECT_EQ(out_, "");
        EXPECT_EQ(line_variable(), "left over");   // no program of this call will run
    }
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

namespace {

// A port on the loopback interface that takes connections, or that nobody listens on.
struct Listener {
    int fd = -1;
    int port = 0;
    // The port in the zeroed address is 0, so the system picks a free one and getsockname() tells
    // which. Since listen() has been called, a connection completes in the backlog before
    // accept(), which lets one thread run the door first and accept afterwards.
    explicit Listener(int family = AF_INET)
    {
        fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t len;
        if (family == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&address);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in6*>(&address);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        }
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), len), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
        // The port is in network byte order in either kind of address.
        port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }
    ~Listener() { ::close(fd); }
};

}  // namespace

TEST_F(LineWords, ALineTheDoorConnectsIsTheConnectionsDescriptorForTheRestOfTheCall)
{
    Listener v4, v6(AF_INET6);
    struct Case {
        std::string word;
        // A reference, because a copied Listener would close the same descriptor a second time
        // when it is destroyed.
        const Listener& listener;
        std::string kind;   // of KESTROVA_LINE
    } cases[] = {
        {"tcp" + std::to_string(v4.port), v4, "fd"},
        {"TCP127.0.0.1:" + std::to_string(v4.port), v4, "fd"},
        {"tcptelnetlocalhost:" + std::to_string(v4.port), v4, "telnet"},
        {"tcptelnet[::1]:" + std::to_string(v6.port), v6, "telnet"},
        {"tcp::1:" + std::to_string(v6.port), v6, "fd"},
    };
    // In "tcp::1:PORT" the last colon divides host from port, so the host is ::1 even without
    // brackets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        StartResult r = run({"x.zip", "-a0", c.word});
        ASSERT_EQ(r.kind, StartKind::Fresh) << err_;
        EXPECT_EQ(out_ + err_, "");
        std::string line = line_variable();
        ASSERT_EQ(line.rfind(c.kind, 0), 0u) << line;
        // The variable is the kind followed by the number: for "fd7" two characters are skipped
        // and 7 is read. The check above has made sure that the prefix is there.
        int fd = std::atoi(line.c_str() + c.kind.size());
        // 0 to 2 are the standard streams, so a connection on one of them would mix with the
        // program's own output.
        EXPECT_GE(fd, 3);
        // The descriptor is the connection the listener takes.
        int taken = ::accept(c.listener.fd, nullptr, nullptr);
        ASSERT_GE(taken, 0);
        // Two bytes written to the door's descriptor must come out of the accepted socket, which
        // proves that both are ends of one connection.
        ASSERT_EQ(::write(fd, "hi", 2), 2);
        char buf[2];
        EXPECT_EQ(::read(taken, buf, 2), 2);
        ::close(taken);
        ::close(fd);
    }
}

TEST_F(LineWords, APortNobodyListensOnEndsTheStartUpWithOneLine)
{
    int port;
    {
        // The listener lives only for this block. Its port was free a moment ago and has nobody
        // listening once the destructor has run, so connecting is refused.
        Listener gone;
        port = gone.port;
    }
    std::string word = "tcp" + std::to_string(port);
    StartResult r = run({"x.zip", word});
    EXPECT_EQ(r.kind, StartKind::Exit);
    EXPECT_EQ(r.exit_code, 1);
    // The word names a port alone, so the message shows the host that stands in for a missing one,
    // 127.0.0.1.
    EXPECT_EQ(err_, "Invalid port " + word + ": cannot connect to 127.0.0.1 port " + std::to_string(port) +
                        ": Connection refused\n");
    EXPECT_EQ(out_, "");
    EXPECT_EQ(line_variable(), "left over");
}
