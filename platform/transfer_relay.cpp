#include "platform/transfer_relay.h"

#include "platform/clock.h"
#include "platform/signals.h"

#include "platform/console.h"
#include "platform/lines.h"
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestrova::platform {

namespace {

constexpr size_t RELAY_CHUNK = 16384;
// The caller's bytes wait here while the transfer program does not read them.
constexpr size_t TO_CHILD_LIMIT = 65536;
constexpr int WAIT_MS = 500;            // with a descriptor that says when the child ends
constexpr int WAIT_MS_NO_PIDFD = 20;    // without one, how often to ask
constexpr int END_GRACE_MS = 1000;      // a child told to end gets this long before SIGKILL
constexpr int END_STEP_MS = 10;

TransferRelay* active_relay = nullptr;

int run_through_active_relay(const std::string& path, const std::vector<std::string>& argv, const RunOptions& options)
{
    return active_relay->run(path, argv, options);
}

// The last exchange of a Zmodem session: the sender's ZFIN header, the receiver's ZFIN, and
// the sender's "OO". lrzsz writes "OO" and at once drains and flushes its terminal as it
// ends; on a pty, tcdrain does not wait for the other side to take the bytes and the flush
// throws away whatever the kernel has not yet moved to the master, so "OO" is sometimes
// lost, and the receiver waits for it three times ten seconds. The relay sees the exchange
// and sends what the pty lost.
class ZmodemEnd {
public:
    void from_sender(const uint8_t* bytes, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            if (receiver_fin_ && bytes[i] == 'O' && over_seen_ < 2)
                ++over_seen_;
            if (sender_.push(bytes[i])) {
                sender_fin_ = true;
                receiver_fin_ = false;
                over_seen_ = 0;
            }
        }
    }
    void from_receiver(const uint8_t* bytes, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            if (receiver_.push(bytes[i]) && sender_fin_) {
                receiver_fin_ = true;
                over_seen_ = 0;
            }
        }
    }
    // How many of the two 'O's the receiver is still waiting for.
    int owed() const { return sender_fin_ && receiver_fin_ ? 2 - over_seen_ : 0; }

private:
    // A hex header of type ZFIN: "**", ZDLE, 'B', then the type "08". ZDLE never stands
    // unescaped inside data, so the six bytes mean this header and nothing else.
    struct FinHeader {
        static constexpr char TEXT[] = "**\x18" "B08";
        static constexpr size_t LEN = sizeof TEXT - 1;
        uint8_t last[LEN] = {};
        bool push(uint8_t b)
        {
            std::memmove(last, last + 1, LEN - 1);
            last[LEN - 1] = b;
            return std::memcmp(last, TEXT, LEN) == 0;
        }
    };
    FinHeader sender_, receiver_;
    bool sender_fin_ = false;
    bool receiver_fin_ = false;
    int over_seen_ = 0;
};

// A serial port that is a pty has no modem lines: the BBS relays it, and the transfer
// program's flush at its end would lose bytes on it as on any pty.
bool is_pty(int fd)
{
    int status = 0;
    return fd >= 0 && ::isatty(fd) == 1 && ::ioctl(fd, TIOCMGET, &status) != 0;
}

void put_null_on_stdin()
{
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
        ::dup2(null_fd, 0);
        if (null_fd != 0)
            ::close(null_fd);
    }
}

// The transfer program and whatever it started: told with sig, then killed if it lingers.
void end_child(pid_t pid, int sig, int& status)
{
    ::kill(-pid, sig);
    ::kill(pid, sig);
    for (int waited = 0; waited < END_GRACE_MS; waited += END_STEP_MS) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return;
        ::usleep(END_STEP_MS * 1000);
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// A pty whose slave the child opens by name: master non-blocking, slave raw.
struct RelayPty {
    int master = -1;
    int slave = -1;   // held by the door, so that the master never sees a hang-up mid-transfer
    std::string name;

    bool open()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return false;
        char path[128];
        if (::ptsname_r(master, path, sizeof path) != 0)
            return false;
        name = path;
        slave = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0)
            return false;
        termios t;
        if (::tcgetattr(slave, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(slave, TCSANOW, &t);
        }
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        return true;
    }
    ~RelayPty()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
};

}  // namespace

TransferRelay::TransferRelay(Port& port, int port_number) : port_number_(port_number)
{
    auto* line = dynamic_cast<Line*>(&port);
    bool relayed = line != nullptr ? line->is_open() : is_pty(port.wait_fd());
    if (!relayed || active_relay != nullptr)
        return;
    port_ = &port;
    line_ = line;
    active_relay = this;
    set_child_runner(run_through_active_relay);
}

TransferRelay::~TransferRelay()
{
    if (active_relay == this) {
        set_child_runner(nullptr);
        active_relay = nullptr;
    }
}

int TransferRelay::run(const std::string& path, const std::vector<std::string>& argv, const RunOptions& options)
{
    RelayPty pty;
    if (port_ == nullptr || !pty.open())
        return -1;
    std::string variable = "KESTROVA_COM" + std::to_string(port_number_);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // A session of its own with the pty as its terminal: when the door closes the
        // master, the kernel hangs the program up.
        ::setsid();
        int tty = ::open(pty.name.c_str(), O_RDWR);
        if (tty > 2)
            ::close(tty);
        put_null_on_stdin();
        keep_child_off_line();
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
            ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
            ::_exit(127);
        for (const std::string& entry : options.environment)
            ::putenv(const_cast<char*>(entry.c_str()));
        ::setenv(variable.c_str(), pty.name.c_str(), 1);
        ::execv(path.c_str(), args.data());
        ::_exit(127);
    }

    if (line_ != nullptr)
        line_->set_transfer_mode(true);
    int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    ZmodemEnd zmodem;
    std::vector<uint8_t> to_child;
    uint8_t buf[RELAY_CHUNK];
    int status = 0;
    bool ended = false;
    bool caller_gone = false;
    bool broken_in = false;

    // What the program wrote, toward the caller (one chunk, or all of it); false when the
    // caller has gone.
    auto pass_to_caller = [&](bool all) {
        for (;;) {
            ssize_t n = ::read(pty.master, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return true;
            passed_bytes_ = true;
            zmodem.from_sender(buf, size_t(n));
            if (!port_->write(std::span<const uint8_t>(buf, size_t(n))))
                return false;
            if (!all)
                return true;
        }
    };

    while (!ended && !caller_gone && !broken_in) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        if (port_->carrier(port_number_) == 0) {
            caller_gone = true;
            break;
        }
        // A hang-up or termination signal, or the end of the call's time, ends the
        // transfer as a caller who left does; the break key as the operator's own end.
        if (hangup_signalled() || (options.deadline != 0 && clock().now() >= options.deadline)) {
            caller_gone = true;
            break;
        }
        if (break_signal_noted()) {
            broken_in = true;
            break;
        }
        pollfd p[4] = {
            {pty.master, short(POLLIN | (to_child.empty() ? 0 : POLLOUT)), 0},
            {port_->wait_fd(), short(to_child.size() < TO_CHILD_LIMIT ? POLLIN : 0), 0},
            {signal_wake_fd(), POLLIN, 0},
            {pidfd, POLLIN, 0},
        };
        ::poll(p, pidfd >= 0 ? 4 : 3, pidfd >= 0 ? WAIT_MS : WAIT_MS_NO_PIDFD);
        drain_signal_wake();
        if ((p[0].revents & POLLIN) && !pass_to_caller(false)) {
            caller_gone = true;
            break;
        }
        if (p[1].revents != 0) {
            size_t n = port_->read_waiting(buf, sizeof buf);
            passed_bytes_ = passed_bytes_ || n > 0;
            zmodem.from_receiver(buf, n);
            to_child.insert(to_child.end(), buf, buf + n);
        }
        while (!to_child.empty()) {
            ssize_t n = ::write(pty.master, to_child.data(), to_child.size());
            if (n <= 0)
                break;
            to_child.erase(to_child.begin(), to_child.begin() + n);
        }
    }

    if (ended) {
        // The program is gone; what it wrote last still goes to the caller.
        if (pass_to_caller(true) && zmodem.owed() > 0) {
            const uint8_t over[2] = {'O', 'O'};
            port_->write(std::span<const uint8_t>(over + 2 - zmodem.owed(), size_t(zmodem.owed())));
        }
    } else {
        ::close(pty.master);   // hangs the program's terminal up
        pty.master = -1;
        end_child(pid, caller_gone ? SIGHUP : SIGINT, status);
    }
    if (pidfd >= 0)
        ::close(pidfd);
    if (line_ != nullptr)
        line_->set_transfer_mode(false);
    if (!ended || !WIFEXITED(status))
        return -1;
    int code = WEXITSTATUS(status);
    return code == 127 && ::access(path.c_str(), X_OK) != 0 ? -1 : code;
}

}  // namespace kestrova::platform
