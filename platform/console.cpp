#include "platform/console.h"

#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/signals.h"

#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace kestrova::platform {

namespace {

// Terminal key sequences and the PC scan codes the door's programs expect after a 0.
struct KeySequence {
    const char* sequence;   // after ESC
    uint8_t scan;
};
constexpr KeySequence KEY_SEQUENCES[] = {
    {"[A", 72}, {"[B", 80}, {"[C", 77}, {"[D", 75},      // arrows
    {"OA", 72}, {"OB", 80}, {"OC", 77}, {"OD", 75},
    {"[H", 71}, {"[F", 79}, {"OH", 71}, {"OF", 79},      // home, end
    {"[1~", 71}, {"[4~", 79}, {"[2~", 82}, {"[3~", 83},  // home, end, insert, delete
    {"[5~", 73}, {"[6~", 81},                              // page up, page down
    {"OP", 59}, {"OQ", 60}, {"OR", 61}, {"OS", 62},      // F1 to F4
    {"[15~", 63}, {"[17~", 64}, {"[18~", 65}, {"[19~", 66}, {"[20~", 67}, {"[21~", 68},
};

// How long a lone ESC waits for the rest of a sequence.
constexpr int ESCAPE_WAIT_MS = 25;



bool readable(int fd, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

// The codeset the C library takes from LC_ALL, LC_CTYPE and LANG, asked of a locale object
// of its own so that the program's locale stays "C".
bool locale_speaks_utf8()
{
    locale_t from_environment = ::newlocale(LC_CTYPE_MASK, "", locale_t(0));
    if (from_environment == locale_t(0))
        return false;
    bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, from_environment), "UTF-8") == 0;
    ::freelocale(from_environment);
    return utf8;
}

bool write_all(const uint8_t* bytes, size_t n, int fd = STDOUT_FILENO)
{
    while (n > 0) {
        ssize_t w = ::write(fd, bytes, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        bytes += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

TerminalConsole::TerminalConsole()
{
    in_is_tty_ = ::isatty(0) == 1;
    out_is_tty_ = ::isatty(1) == 1;
    struct stat out{}, null{};
    out_is_null_ = !out_is_tty_ && ::fstat(1, &out) == 0 && S_ISCHR(out.st_mode) && ::stat("/dev/null", &null) == 0 &&
                   out.st_rdev == null.st_rdev;
}

TerminalConsole::~TerminalConsole() { restore(); }

void TerminalConsole::enter_door_mode()
{
    if (!in_is_tty_ || saved_)
        return;
    if (::tcgetattr(0, &saved_termios_) != 0)
        return;
    saved_ = true;
    termios t = saved_termios_;
    // Return gives 13, Ctrl-S reaches the door as a key, Ctrl-C stays the break signal.
    t.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    t.c_lflag |= ISIG;
    t.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(0, TCSANOW, &t);
}

void TerminalConsole::restore()
{
    if (saved_)
        ::tcsetattr(0, TCSANOW, &saved_termios_);
    saved_ = false;
}

void TerminalConsole::fill()
{
    if (!input_open_ || pending_len_ == sizeof pending_ || !readable(0, 0))
        return;
    ssize_t n = ::read(0, pending_ + pending_len_, sizeof pending_ - pending_len_);
    if (n > 0)
        pending_len_ += size_t(n);
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        input_open_ = false;
}

bool TerminalConsole::key_waiting()
{
    if (queued_scan_ >= 0)
        return true;
    fill();
    return pending_len_ > 0;
}

int TerminalConsole::read_key()
{
    if (queued_scan_ >= 0) {
        int scan = queued_scan_;
        queued_scan_ = -1;
        return scan;
    }
    fill();
    if (pending_len_ == 0)
        return -1;
    auto take = [this](size_t n) {
        std::memmove(pending_, pending_ + n, pending_len_ - n);
        pending_len_ -= n;
    };
    uint8_t first = pending_[0];
    if (first == 27) {
        if (pending_len_ == 1 && input_open_ && readable(0, ESCAPE_WAIT_MS))
            fill();
        for (const KeySequence& k : KEY_SEQUENCES) {
            size_t len = std::strlen(k.sequence);
            if (pending_len_ >= len + 1 && std::memcmp(pending_ + 1, k.sequence, len) == 0) {
                take(len + 1);
                queued_scan_ = k.scan;
                return 0;
            }
        }
        // An unknown sequence (ESC [ ... final) is swallowed whole; a lone ESC is a key.
        if (pending_len_ >= 2 && (pending_[1] == '[' || pending_[1] == 'O')) {
            size_t end = 2;
            while (end < pending_len_ && !(pending_[end] >= 0x40 && pending_[end] <= 0x7E))
                ++end;
            take(end < pending_len_ ? end + 1 : pending_len_);
            return -1;
        }
    }
    take(1);
    return first == 127 ? 8 : first;   // the Backspace key of a Linux terminal sends DEL
}

// Errors of the local console are ignored.
void TerminalConsole::write(const uint8_t* bytes, size_t n)
{
    // A node started with its console on /dev/null (a telnet node's script): nothing to
    // convert, nothing to write.
    if (out_is_null_)
        return;
    // ASCII goes out as it is either way, so the locale is asked only when the first byte
    // of the upper half comes: a start that shows none never loads the locale's tables.
    if (!utf8_known_) {
        if (std::all_of(bytes, bytes + n, [](uint8_t b) { return b < 0x80; })) {
            write_all(bytes, n);
            return;
        }
        shows_utf8_ = locale_speaks_utf8();
        utf8_known_ = true;
    }
    if (!shows_utf8_) {
        write_all(bytes, n);   // a console that shows code page 437 itself (luit, a PC font)
        return;
    }
    std::string text;
    append_cp437_as_utf8(bytes, n, text);
    write_all(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void TerminalConsole::note(const uint8_t* bytes, size_t n)
{
    write(bytes, n);
    if (!out_is_tty_ && !same_open_file(STDOUT_FILENO, STDERR_FILENO))
        write_all(bytes, n, STDERR_FILENO);
}

void TerminalConsole::wait_for_input(int other_fd, int timeout_ms)
{
    if (queued_scan_ >= 0 || pending_len_ > 0)
        return;
    pollfd p[3];
    nfds_t count = 0;
    if (input_open_)
        p[count++] = pollfd{0, POLLIN, 0};
    if (other_fd >= 0)
        p[count++] = pollfd{other_fd, POLLIN, 0};
    // A signal that ends or breaks the call wakes the wait too.
    if (int wake = signal_wake_fd(); wake >= 0)
        p[count++] = pollfd{wake, POLLIN, 0};
    if (count == 0 && timeout_ms < 0)
        return;   // nothing could ever wake this wait
    ::poll(p, count, timeout_ms);
    drain_signal_wake();
}

}  // namespace kestrova::platform
