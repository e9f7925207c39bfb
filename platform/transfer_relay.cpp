#include "platform/transfer_relay.h"

#include "platform/clock.h"
#include "platform/lines.h"
#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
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
constexpr int WAIT_MS = 500;            // the child's end and every signal wake the wait sooner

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
    // The sender's ZFIN and the receiver's answer have passed; with "OO" owed() is 0.
    bool closing() const { return sender_fin_ && receiver_fin_; }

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
    // Hangs the program's terminal up.
    void close_master()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    ~RelayPty()
    {
        close_master();
        if (slave >= 0)
            ::close(slave);
    }
};

// Why the relay stopped.
enum class RelayStop { child_ended, caller_gone, broken_in };

// The bytes between the pty and the caller's line.
class Relay {
public:
    Relay(Port& line, int port_number, int master) : line_(line), port_number_(port_number), master_(master) {}

    // Both ways until the child ends, the caller goes (a hang-up, a hang-up or termination
    // signal, the end of the call's time) or the break key is pressed.
    RelayStop run(Child& child, int64_t deadline)
    {
        for (;;) {
            if (child.ended())
                return RelayStop::child_ended;
            if (line_.carrier(port_number_) == 0 || hangup_signalled() ||
                (deadline != 0 && clock().now() >= deadline))
                return RelayStop::caller_gone;
            if (break_signal_noted())
                return RelayStop::broken_in;
            pollfd p[4] = {
                {master_, short(POLLIN | (to_child_.empty() ? 0 : POLLOUT)), 0},
                {line_.wait_fd(), short(to_child_.size() < TO_CHILD_LIMIT ? POLLIN : 0), 0},
                {signal_wake_fd(), POLLIN, 0},
                {child.ready_fd(), POLLIN, 0},
            };
            ::poll(p, 4, WAIT_MS);
            drain_signal_wake();
            if ((p[0].revents & POLLIN) && !pass_to_caller(false))
                return RelayStop::caller_gone;
            if (p[1].revents != 0)
                take_from_caller();
            feed_child();
        }
    }

    // The child is gone: what it wrote last still goes to the caller, and whatever part of
    // the closing "OO" its pty lost. Whether the caller then has the whole Zmodem close:
    // the sender's ZFIN, the receiver's and "OO".
    bool drain()
    {
        if (!pass_to_caller(true))
            return false;
        if (zmodem_.owed() > 0) {
            const uint8_t over[2] = {'O', 'O'};
            if (!line_.write(std::span<const uint8_t>(over + 2 - zmodem_.owed(), size_t(zmodem_.owed()))))
                return false;
        }
        return zmodem_.closing();
    }

    bool passed_bytes() const { return passed_; }

private:
    // What the program wrote, toward the caller (one chunk, or all of it); false when the
    // caller has gone.
    bool pass_to_caller(bool all)
    {
        for (;;) {
            ssize_t n = ::read(master_, buf_, sizeof buf_);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return true;
            passed_ = true;
            zmodem_.from_sender(buf_, size_t(n));
            if (!line_.write(std::span<const uint8_t>(buf_, size_t(n))))
                return false;
            if (!all)
                return true;
        }
    }
    void take_from_caller()
    {
        size_t n = line_.read_waiting(buf_, sizeof buf_);
        passed_ = passed_ || n > 0;
        zmodem_.from_receiver(buf_, n);
        to_child_.insert(to_child_.end(), buf_, buf_ + n);
    }
    void feed_child()
    {
        while (!to_child_.empty()) {
            ssize_t n = ::write(master_, to_child_.data(), to_child_.size());
            if (n <= 0)
                break;
            to_child_.erase(to_child_.begin(), to_child_.begin() + n);
        }
    }

    Port& line_;
    int port_number_;
    int master_;
    ZmodemEnd zmodem_;
    std::vector<uint8_t> to_child_;
    uint8_t buf_[RELAY_CHUNK];
    bool passed_ = false;
};

}  // namespace

bool relay_serves(Port& line)
{
    auto* as_line = dynamic_cast<Line*>(&line);
    return as_line != nullptr ? as_line->is_open() : is_pty(line.wait_fd());
}

RelayedRun relay_transfer(const ChildPlan& child, Port& line, int port_number)
{
    RelayedRun outcome;
    RelayPty pty;
    if (!relay_serves(line))
        return outcome;
    outcome.line_untouched = true;   // until a byte passes
    if (!pty.open())
        return outcome;
    ChildPlan on_pty = child;
    on_pty.terminal = pty.name;
    on_pty.environment.push_back("KESTROVA_COM" + std::to_string(port_number) + "=" + pty.name);
    std::optional<Child> running = Child::spawn(on_pty);
    if (!running)
        return outcome;

    auto* as_line = dynamic_cast<Line*>(&line);
    if (as_line != nullptr)
        as_line->set_transfer_mode(true);
    Relay relay(line, port_number, pty.master);
    RelayStop stop = relay.run(*running, child.limits.deadline);
    if (stop == RelayStop::child_ended) {
        outcome.zmodem_closed = relay.drain();
        outcome.status = running->wait();
    } else {
        pty.close_master();
        running->end(stop == RelayStop::caller_gone ? SIGHUP : SIGINT);
    }
    if (as_line != nullptr)
        as_line->set_transfer_mode(false);
    outcome.line_untouched = !relay.passed_bytes();
    return outcome;
}

}  // namespace kestrova::platform
