#include "platform/serial.h"

#include "platform/clock.h"
#include "platform/line_state.h"
#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace kestrova::platform {

std::string port_device(int port_number)
{
    std::string var = "KESTROVA_COM" + std::to_string(port_number);
    if (const char* dev = std::getenv(var.c_str()); dev != nullptr && *dev != '\0')
        return dev;
    return "/dev/ttyS" + std::to_string(port_number - 1);
}

// Raw mode, speed and format as the BBS left them, no hang-up on close, the carrier
// read rather than waited for, DTR and RTS raised.
static void take_over_line(int fd)
{
    termios t;
    if (::tcgetattr(fd, &t) == 0) {
        speed_t in = ::cfgetispeed(&t), out = ::cfgetospeed(&t);
        tcflag_t size_and_parity = t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB);
        ::cfmakeraw(&t);
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
        t.c_cflag |= size_and_parity | CLOCAL | CREAD;
        t.c_cflag &= ~HUPCL;
        // With the descriptor non-blocking, a read that finds nothing fails with EAGAIN, so
        // that a read of 0 bytes means the line was hung up.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::cfsetispeed(&t, in);
        ::cfsetospeed(&t, out);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);   // a pty has no modem lines; the call then fails harmlessly
}

// The carrier of an open descriptor: DCD where the device has modem lines, otherwise
// (a pty) present until the other side hangs up.
static int carrier_of(int fd)
{
    int status = 0;
    if (::ioctl(fd, TIOCMGET, &status) == 0)
        return (status & TIOCM_CAR) ? 1 : 0;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return 0;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ? 0 : 1;
}

// DCD is asked of a device with modem lines at most this often.
constexpr int64_t DCD_INTERVAL_MS = 1000;
// The longest the door waits at the end for its last output to reach the caller.
constexpr int DRAIN_MS = 2000;

void wait_readable(int fd, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, timeout_ms);
}

WriteWait wait_writable(int fd, const WriteLimits& limits, int64_t last_progress_ms)
{
    for (;;) {
        if (hangup_signalled())
            return WriteWait::limit;
        if (break_signal_noted())
            return WriteWait::break_signal;
        int64_t now = monotonic_ms();
        int64_t left = INT64_MAX;
        if (limits.deadline_ms != 0)
            left = std::min(left, limits.deadline_ms - now);
        if (limits.idle_ms != 0)
            left = std::min(left, last_progress_ms + limits.idle_ms - now);
        if (left <= 0)
            return WriteWait::limit;
        pollfd p[2] = {{fd, POLLOUT, 0}, {limits.wake_fd, POLLIN, 0}};
        int r = ::poll(p, limits.wake_fd >= 0 ? 2 : 1, int(std::min<int64_t>(left, INT_MAX)));
        if (r < 0 && errno != EINTR)
            return WriteWait::gone;
        if (r <= 0)
            continue;   // a signal or the end of the time: the tests above say which
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            return WriteWait::gone;
        if (p[0].revents & POLLOUT)
            return WriteWait::room;
        // Woken by a signal: the flags tell whether it ends the call (a child's end does not).
        char buf[64];
        while (::read(limits.wake_fd, buf, sizeof buf) > 0) {
        }
    }
}

SerialPort::~SerialPort()
{
    close();
}

bool SerialPort::open(int port_number)
{
    if (fd_ >= 0 && open_port_ == port_number)
        return true;
    close();
    fd_ = ::open(port_device(port_number).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    open_port_ = port_number;
    unread_ = LineState::handed().bytes(LINE_STATE_KEYS);
    take_over_line(fd_);
    int status = 0;
    has_modem_lines_ = ::ioctl(fd_, TIOCMGET, &status) == 0;
    hung_up_ = false;
    dcd_asked_ms_ = -1;
    return true;
}

size_t SerialPort::read_waiting(uint8_t* buf, size_t max)
{
    if (fd_ < 0 || max == 0)
        return 0;
    if (!unread_.empty()) {
        size_t n = std::min(max, unread_.size());
        std::copy_n(unread_.begin(), n, buf);
        unread_.erase(unread_.begin(), unread_.begin() + long(n));
        return n;
    }
    ssize_t n;
    do
        n = ::read(fd_, buf, max);
    while (n < 0 && errno == EINTR);
    if (n > 0)
        return size_t(n);
    // A line that was hung up reads as its end, or as EIO.
    if (n == 0 || (n < 0 && errno == EIO))
        hung_up_ = true;
    return 0;
}

bool SerialPort::write(std::span<const uint8_t> bytes)
{
    if (fd_ < 0 || hung_up_)
        return false;
    size_t done = 0;
    int64_t last_progress = monotonic_ms();
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            last_progress = monotonic_ms();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            switch (wait_writable(fd_, limits_, last_progress)) {
            case WriteWait::room: continue;
            case WriteWait::gone: hung_up_ = !has_modem_lines_; return false;   // the caller is gone
            case WriteWait::limit: hung_up_ = true; return false;   // a caller who takes nothing is gone too
            case WriteWait::break_signal: return false;
            }
        }
        hung_up_ = true;
        return false;
    }
    return true;
}

std::optional<TerminalSize> SerialPort::terminal_size() const
{
    // A pty has the window of the terminal the BBS bridges, asked each time (after any
    // SIGWINCH); a serial device has none.
    winsize size{};
    if (fd_ >= 0 && ::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        return TerminalSize{size.ws_col, size.ws_row};
    return std::nullopt;
}

void SerialPort::discard_input()
{
    unread_.clear();
    if (fd_ >= 0)
        ::tcflush(fd_, TCIFLUSH);
}

void SerialPort::unread(std::span<const uint8_t> keys) { unread_.insert(unread_.begin(), keys.begin(), keys.end()); }

void SerialPort::close()
{
    if (fd_ >= 0 && !hung_up_) {
        // What was written reaches the caller before the line is let go.
        int64_t until = monotonic_ms() + DRAIN_MS;
        int queued = 0;
        while (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && monotonic_ms() < until) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 20);
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
                break;
        }
    }
    if (fd_ >= 0) {
        LineState state;   // keys typed ahead go to the next program of the call
        state.set_bytes(LINE_STATE_KEYS, unread_);
        state.hand_over();
        unread_.clear();
        ::close(fd_);   // HUPCL is clear: DTR stays raised
    }
    fd_ = -1;
    open_port_ = 0;
}

int SerialPort::carrier(int port_number)
{
    if (fd_ >= 0 && open_port_ == port_number) {
        if (hung_up_)
            return 0;
        if (!has_modem_lines_)
            return 1;   // a hang-up shows in a read, a write or the wait's poll
        int64_t now = monotonic_ms();
        if (dcd_asked_ms_ < 0 || now - dcd_asked_ms_ >= DCD_INTERVAL_MS) {
            dcd_ = carrier_of(fd_);
            dcd_asked_ms_ = now;
        }
        return dcd_;
    }
    int fd = ::open(port_device(port_number).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    termios t;
    if (::tcgetattr(fd, &t) == 0 && (t.c_cflag & HUPCL)) {
        t.c_cflag &= ~HUPCL;   // asking must never hang up the line
        ::tcsetattr(fd, TCSANOW, &t);
    }
    int answer = carrier_of(fd);
    ::close(fd);
    return answer;
}

}  // namespace kestrova::platform
