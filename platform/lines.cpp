#include "platform/lines.h"

#include "platform/child_program.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/line_state.h"
#include "platform/process.h"
#include "platform/shared_library.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrova::platform {

namespace {

constexpr const char* LINE_VARIABLE = "KESTROVA_LINE";
// The line's state that the next program of the call carries on with (LineState).
constexpr const char* STATE_AFTER_CR = "r";       // the last key was a CR whose LF or NUL may come
constexpr const char* STATE_OFFERED = "o";        // the telnet offers were made
constexpr const char* STATE_HIS_BINARY = "b";     // the telnet caller sends binary
constexpr const char* STATE_TELNET_INPUT = "t";   // where TelnetInput stands in a piece
constexpr const char* STATE_WINDOW = "w";         // the telnet caller's window size, "<C>x<R>"

constexpr size_t READ_CHUNK = 4096;
// A descriptor that is not a socket may block a write larger than the room poll promised.
constexpr size_t PLAIN_WRITE_CHUNK = 512;
// discard_input gives up after this much, so that a caller who floods the line cannot hold it.
constexpr int DISCARD_READS = 64;

constexpr uint8_t CR = 13, LF = 10, NUL = 0;

// The terminal settings found on the line's terminals, for restore_line_settings.
struct SavedTerminal {
    int fd;
    termios settings;
    // Read by restore_line_settings, possibly inside a signal handler, hence the type. It may be
    // set only once fd and settings are complete.
    volatile sig_atomic_t active;
};
// Two slots are enough: a line has at most two descriptors, and one terminal reached through both
// takes a single slot.
SavedTerminal saved_terminals[2];

bool is_socket(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Raw mode: no echo, no line editing, no signals from the caller's keys, no CR/LF
// translation either way, no flow control; eight bits through.
void take_terminal(int fd)
{
    if (::isatty(fd) != 1)
        return;
    // A terminal already taken must not be saved again: the second tcgetattr would read the raw
    // settings, and restoring would then leave the terminal raw. Standard input and output are
    // often the same terminal under two numbers, so the file is compared as well as the number.
    for (SavedTerminal& s : saved_terminals)
        if (s.active && (s.fd == fd || same_open_file(s.fd, fd)))
            return;
    for (SavedTerminal& s : saved_terminals) {
        if (s.active)
            continue;
        if (::tcgetattr(fd, &s.settings) != 0)
            return;
        termios t = s.settings;
        ::cfmakeraw(&t);
        // A read returns as soon as one byte is there, with no timer. With a timer, a quiet
        // terminal could read 0, which read_raw has to tell apart from a hang-up.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        s.fd = fd;
        // Marked active before the terminal changes, so a signal arriving between the two steps
        // still restores it; restoring settings that have not changed yet does no harm.
        s.active = 1;
        ::tcsetattr(fd, TCSANOW, &t);
        return;
    }
}

int parse_descriptor(const std::string& digits)
{
    // Nine digits, at most 999999999, always fit an int, so atoi cannot overflow. Signs and blanks
    // fail the digit test below.
    if (digits.empty() || digits.size() > 9)
        return -1;
    for (char c : digits)
        if (c < '0' || c > '9')
            return -1;
    return std::atoi(digits.c_str());
}

}  // namespace

namespace {

// What follows a line kind's word.
enum class Argument {
    none,         // stdio: the word alone
    descriptor,   // fd<N>, telnet<N>: an inherited descriptor
    address,      // tcp, tcptelnet: [<HOST>:]<PORT>, a loopback address to connect to
};

std::unique_ptr<Line> make_stdio(const LineChoice&) { return std::make_unique<StdioLine>(); }
std::unique_ptr<Line> make_fd(const LineChoice& c) { return std::make_unique<FdLine>(c.fd); }
std::unique_ptr<Line> make_telnet(const LineChoice& c) { return std::make_unique<TelnetLine>(c.fd); }

// One row per line kind: its word, what follows the word, whether the line speaks telnet,
// the line made for it, and for a line the door connects, the kind it is once connected.
// Parsing, the messages, the checks at start-up, connecting and the making of the line all
// go by these rows.
struct LineKindRow {
    LineKind kind;
    const char* word;
    Argument argument;
    bool telnet;
    std::unique_ptr<Line> (*make)(const LineChoice& choice);
    LineKind connected;
};

const LineKindRow LINE_KINDS[] = {
    {LineKind::Stdio, "stdio", Argument::none, false, make_stdio, LineKind::Stdio},
    {LineKind::Fd, "fd", Argument::descriptor, false, make_fd, LineKind::Fd},
    {LineKind::Telnet, "telnet", Argument::descriptor, true, make_telnet, LineKind::Telnet},
    {LineKind::Tcp, "tcp", Argument::address, false, nullptr, LineKind::Fd},
    {LineKind::TcpTelnet, "tcptelnet", Argument::address, true, nullptr, LineKind::Telnet},
};

constexpr const char* DEFAULT_HOST = "127.0.0.1";
constexpr const char* LOCAL_HOST_NAME = "localhost";
// How long a connect may take; on the loopback interface an answer comes at once.
constexpr int CONNECT_WAIT_MS = 5000;

const LineKindRow& row_of(LineKind kind)
{
    for (const LineKindRow& row : LINE_KINDS)
        if (row.kind == kind)
            return row;
    return LINE_KINDS[0];
}

std::string form_of(const LineKindRow& row)
{
    switch (row.argument) {
    case Argument::none: return row.word;
    case Argument::descriptor: return std::string(row.word) + "<N>";
    case Argument::address: return std::string(row.word) + "[<HOST>:]<PORT>";
    }
    return row.word;
}

// "<PORT>" or "<HOST>:<PORT>", the host also as "[<HOST>]"; false when it is neither.
bool parse_address(const std::string& text, std::string& host, int& port)
{
    size_t colon = text.rfind(':');
    std::string digits = colon == std::string::npos ? text : text.substr(colon + 1);
    host = colon == std::string::npos ? DEFAULT_HOST : text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty() || digits.empty() || digits.size() > 5)
        return false;
    port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535;
}

// The loopback address a host names: 127.x.x.x, ::1 or localhost (as 127.0.0.1).
std::optional<sockaddr_storage> loopback_address(const std::string& host, int port)
{
    sockaddr_storage address{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    std::string name = host == LOCAL_HOST_NAME ? DEFAULT_HOST : host;
    if (::inet_pton(AF_INET, name.c_str(), &v4->sin_addr) == 1) {
        if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127)
            return std::nullopt;
        v4->sin_family = AF_INET;
        v4->sin_port = htons(uint16_t(port));
        return address;
    }
    if (::inet_pton(AF_INET6, name.c_str(), &v6->sin6_addr) == 1) {
        if (!IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr))
            return std::nullopt;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(port));
        return address;
    }
    return std::nullopt;
}

// A connection to address, waited for at most CONNECT_WAIT_MS; its descriptor, or -1 with
// errno saying why.
int connect_to(const sockaddr_storage& address)
{
    int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    socklen_t size = address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), size);
    if (r != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        if (::poll(&p, 1, CONNECT_WAIT_MS) <= 0)
            error = ETIMEDOUT;
        else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            error = errno;
        r = error == 0 ? 0 : -1;
        errno = error;
    }
    if (r != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    // Blocking, as an inherited socket usually is; the line never blocks on it anyway. The
    // standard descriptors stay what they are: the connection goes above them.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (fd <= 2) {
        int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        fd = high;
    }
    return fd;
}


// The row whose word begins this one, the longest where several do; a word without an
// argument must be the whole word.
const LineKindRow* row_for_word(const std::string& word)
{
    const LineKindRow* found = nullptr;
    for (const LineKindRow& row : LINE_KINDS) {
        size_t len = std::strlen(row.word);
        bool matches = row.argument == Argument::none ? word == row.word : word.compare(0, len, row.word) == 0;
        if (matches && (found == nullptr || len > std::strlen(found->word)))
            found = &row;
    }
    return found;
}

std::string descriptor_problem(int fd)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return "descriptor " + std::to_string(fd) + " is not open";
    if ((flags & O_ACCMODE) != O_RDWR)
        return "descriptor " + std::to_string(fd) + " is not open for reading and writing";
    return "";
}

std::string stdio_problem()
{
    int in = ::fcntl(0, F_GETFL), out = ::fcntl(1, F_GETFL);
    if (in < 0 || (in & O_ACCMODE) == O_WRONLY)
        return "standard input is not open for reading";
    if (out < 0 || (out & O_ACCMODE) == O_RDONLY)
        return "standard output is not open for writing";
    return "";
}

}  // namespace

bool is_line_word(const std::string& word) { return row_for_word(word) != nullptr; }

std::optional<LineChoice> line_word(const std::string& word)
{
    const LineKindRow* row = row_for_word(word);
    if (row == nullptr)
        return std::nullopt;
    std::string rest = word.substr(std::strlen(row->word));
    LineChoice choice{row->kind, 0, "", 0};
    switch (row->argument) {
    case Argument::none: return choice;
    case Argument::descriptor:
        choice.fd = parse_descriptor(rest);
        return choice.fd < 0 ? std::nullopt : std::optional<LineChoice>(choice);
    case Argument::address:
        if (!parse_address(rest, choice.host, choice.port))
            return std::nullopt;
        return choice;
    }
    return std::nullopt;
}

std::string line_word_text(const LineChoice& choice)
{
    const LineKindRow& row = row_of(choice.kind);
    switch (row.argument) {
    case Argument::none: return row.word;
    case Argument::descriptor: return row.word + std::to_string(choice.fd);
    case Argument::address:
        if (choice.host.find(':') != std::string::npos)
            return row.word + ("[" + choice.host + "]:") + std::to_string(choice.port);
        return row.word + (choice.host + ":") + std::to_string(choice.port);
    }
    return row.word;
}

std::string line_word_forms()
{
    std::string text;
    size_t n = std::size(LINE_KINDS);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0)
            text += i + 1 == n ? " or " : ", ";
        text += form_of(LINE_KINDS[i]);
    }
    return text;
}

std::string line_problem(const LineChoice& choice)
{
    const LineKindRow& row = row_of(choice.kind);
    if (row.telnet && !telnet_problem().empty())
        return "telnet cannot be spoken here: " + telnet_problem();
    switch (row.argument) {
    case Argument::none: return stdio_problem();
    case Argument::descriptor: return descriptor_problem(choice.fd);
    case Argument::address:
        if (!loopback_address(choice.host, choice.port))
            return choice.host + " is no loopback address (127.x.x.x, ::1, localhost)";
        return "";
    }
    return "";
}

bool line_needs_connecting(const LineChoice& choice) { return row_of(choice.kind).argument == Argument::address; }

std::optional<LineChoice> connect_line(const LineChoice& choice, std::string& problem)
{
    std::optional<sockaddr_storage> address = loopback_address(choice.host, choice.port);
    if (!address) {
        problem = line_problem(choice);
        return std::nullopt;
    }
    int fd = connect_to(*address);
    if (fd < 0) {
        problem = "cannot connect to " + choice.host + " port " + std::to_string(choice.port) + ": " +
                  std::strerror(errno);
        return std::nullopt;
    }
    return LineChoice{row_of(choice.kind).connected, fd, "", 0};
}

void choose_line(const std::optional<LineChoice>& choice)
{
    LineState().hand_over();
    if (choice)
        ::setenv(LINE_VARIABLE, line_word_text(*choice).c_str(), 1);
    else
        ::unsetenv(LINE_VARIABLE);
}

std::optional<LineChoice> chosen_line()
{
    const char* word = std::getenv(LINE_VARIABLE);
    if (word == nullptr || *word == '\0')
        return std::nullopt;
    std::optional<LineChoice> choice = line_word(word);
    if (choice && line_needs_connecting(*choice))
        return std::nullopt;   // only the front end connects, once, and hands on the descriptor
    return choice;
}

std::unique_ptr<Line> make_line(const LineChoice& choice)
{
    const LineKindRow& row = row_of(choice.kind);
    if (row.make == nullptr)
        return nullptr;   // a line to connect is made once connected, as its descriptor's kind
    std::unique_ptr<Line> line = row.make(choice);
    withhold_from_children(line->wait_fd(), line->out_fd());
    return line;
}

bool line_holds_console(const LineChoice& choice)
{
    if (row_of(choice.kind).argument == Argument::none || choice.fd <= 1)
        return true;
    return same_open_file(choice.fd, 0) || same_open_file(choice.fd, 1);
}

void restore_line_settings()
{
    for (SavedTerminal& s : saved_terminals) {
        if (s.active) {
            ::tcsetattr(s.fd, TCSANOW, &s.settings);
            s.active = 0;
        }
    }
}

// ---------------------------------------------------------------- a line on descriptors

Line::Line(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}

Line::~Line()
{
    // Covers a line destroyed without close. The terminal is restored, but the state variable is
    // not written: only close hands the flags on.
    if (open_)
        restore_line_settings();
}

bool Line::open(int /*port_number: a line is one connection, whatever its number*/)
{
    if (open_)
        return true;
    for (int fd : {in_fd_, out_fd_}) {
        int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0) {
            hang_up();
            return false;
        }
        ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);   // the next program of the call needs it
    }
    ::signal(SIGPIPE, SIG_IGN);
    in_socket_ = is_socket(in_fd_);
    out_socket_ = is_socket(out_fd_);
    take_terminal(in_fd_);
    take_terminal(out_fd_);
    load_state(LineState::handed());
    open_ = true;
    on_open();
    return true;
}

size_t Line::read_waiting(uint8_t* buf, size_t max)
{
    if (!open_ || max == 0)
        return 0;
    // New input is read only when nothing decoded is left over, which keeps the bytes in order.
    // The result can be 0 although bytes arrived, for instance when they were only a telnet
    // command or the LF of a CR LF. Whatever exceeds max waits in pending_.
    if (pending_.empty()) {
        uint8_t raw[READ_CHUNK];
        size_t n = read_raw(raw, std::min(max, sizeof raw));
        if (n > 0)
            decode(raw, n, pending_);
    }
    size_t n = std::min(max, pending_.size());
    std::copy_n(pending_.begin(), n, buf);
    pending_.erase(pending_.begin(), pending_.begin() + long(n));
    return n;
}

bool Line::write(std::span<const uint8_t> bytes)
{
    if (!open_ || hung_up_)
        return false;
    std::vector<uint8_t> out;
    encode(bytes, out);
    return write_raw(out.data(), out.size());
}

void Line::discard_input()
{
    pending_.clear();
    if (!open_)
        return;
    uint8_t raw[READ_CHUNK];
    std::vector<uint8_t> dropped;
    // At most 64 reads of 4096 bytes, 262144 bytes in all; input beyond that stays on the line.
    for (int i = 0; i < DISCARD_READS; ++i) {
        size_t n = read_raw(raw, sizeof raw);
        if (n == 0)
            break;
        decode(raw, n, dropped);   // through the decoder, so that protocol state stays whole
        dropped.clear();
    }
}

void Line::close()
{
    if (!open_)
        return;
    LineState state;
    save_state(state);
    state.hand_over();
    restore_line_settings();
    open_ = false;
}

int Line::carrier(int /*port_number*/)
{
    if (hung_up_)
        return 0;
    if (open_)
        return 1;   // reads and writes notice the hang-up; nothing to ask meanwhile
    // Before open there are no reads to notice a hang-up, so poll is asked with no wait. With one
    // descriptor for both directions only the first entry is polled; the second keeps revents 0
    // and the loop below passes over it.
    pollfd p[2] = {{in_fd_, POLLIN | POLLRDHUP, 0}, {out_fd_, POLLOUT, 0}};
    int r = ::poll(p, in_fd_ == out_fd_ ? 1 : 2, 0);
    // A failed poll says nothing about the caller, so the line still counts as up.
    if (r < 0)
        return 1;
    for (const pollfd& q : p)
        if (q.revents & (POLLHUP | POLLERR | POLLNVAL))
            hang_up();
    // The peer of a socket has shut down its sending side, which counts as gone even if output
    // could still be sent.
    if ((p[0].revents & POLLRDHUP) && is_socket(in_fd_))
        hang_up();
    return hung_up_ ? 0 : 1;
}

std::optional<TerminalSize> Line::terminal_size() const
{
    // Asked each time: the window a pty has now, after any SIGWINCH.
    for (int fd : {in_fd_, out_fd_}) {
        winsize size{};
        if (::isatty(fd) == 1 && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
            return TerminalSize{size.ws_col, size.ws_row};
    }
    return std::nullopt;
}

void Line::set_transfer_mode(bool on)
{
    transfer_ = on;
    // A CR typed just before the switch must not make the first byte after it vanish: a telnet
    // transfer could lose a leading 0, and folding a leading LF.
    after_cr_ = false;
}

void Line::decode(const uint8_t* raw, size_t n, std::vector<uint8_t>& out)
{
    // Without a transfer the plain lines fold Returns too; only in transfer mode do bytes pass
    // unchanged.
    if (transfer_)
        out.insert(out.end(), raw, raw + n);
    else
        fold_returns(raw, n, out);
}

void Line::encode(std::span<const uint8_t> bytes, std::vector<uint8_t>& out)
{
    out.assign(bytes.begin(), bytes.end());
}

void Line::save_state(LineState& state) const
{
    if (after_cr_)
        state.set_flag(STATE_AFTER_CR);
    state.set_bytes(LINE_STATE_KEYS, pending_);
}

void Line::load_state(const LineState& state)
{
    after_cr_ = state.flag(STATE_AFTER_CR);
    pending_ = state.bytes(LINE_STATE_KEYS);
}

void Line::unread(std::span<const uint8_t> keys)
{
    pending_.insert(pending_.begin(), keys.begin(), keys.end());
}

void Line::fold_returns(const uint8_t* bytes, size_t n, std::vector<uint8_t>& out)
{
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        // The second half of a pair is dropped and the flag cleared, so 13 10 10 gives 13 13: one
        // Return for the pair, one for the lone LF. The flag is a member because a pair can be
        // split between two reads, or between two programs.
        if (after_cr_ && (b == LF || b == NUL)) {
            after_cr_ = false;
            continue;
        }
        after_cr_ = b == CR;
        out.push_back(b == LF ? CR : b);
    }
}

size_t Line::read_raw(uint8_t* buf, size_t max)
{
    if (hung_up_)
        return 0;
    for (;;) {
        ssize_t n;
        short seen = 0;
        if (in_socket_) {
            n = ::recv(in_fd_, buf, max, MSG_DONTWAIT);
        } else {
            // The descriptor's blocking mode belongs to the BBS as well: it is left alone,
            // and poll says whether a read would wait.
            pollfd p{in_fd_, POLLIN, 0};
            int r = ::poll(&p, 1, 0);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return 0;
            if (p.revents & POLLNVAL) {
                hang_up();
                return 0;
            }
            // Hang-up is not acted on yet: bytes sent before the caller left may still be waiting,
            // and they are read first.
            seen = p.revents;
            n = ::read(in_fd_, buf, max);
        }
        if (n > 0)
            return size_t(n);
        if (n == 0) {
            // A terminal in raw mode reads 0 only when the other side is gone.
            if (in_socket_ || (seen & POLLHUP) || ::isatty(in_fd_) != 1)
                hang_up();
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        hang_up();   // EIO, ECONNRESET and the like: the caller is gone
        return 0;
    }
}

bool Line::write_raw(const uint8_t* bytes, size_t n)
{
    size_t done = 0;
    int64_t last_progress = monotonic_ms();
    // The wait for room on the line; false when the write is to end.
    auto wait_for_room = [&]() {
        switch (wait_writable(out_fd_, limits_, last_progress)) {
        case WriteWait::room: return true;
        case WriteWait::gone:
        case WriteWait::limit: hang_up(); return false;   // a caller who takes nothing is gone too
        case WriteWait::break_signal: return false;
        }
        return false;
    };
    while (done < n) {
        if (hung_up_)
            return false;
        ssize_t w;
        if (out_socket_) {
            w = ::send(out_fd_, bytes + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        } else {
            if (!wait_for_room())
                return false;
            w = ::write(out_fd_, bytes + done, std::min(n - done, PLAIN_WRITE_CHUNK));
        }
        if (w > 0) {
            done += size_t(w);
            last_progress = monotonic_ms();
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for_room())
                return false;
            continue;
        }
        hang_up();   // EPIPE, ECONNRESET, EIO: the caller is gone
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- telnet

namespace {

// libtelnet, and the zlib it brings, are loaded when the first telnet line is made: the
// other lines never load them, nor does any start of a program on them. Debian's library is
// used, with its security updates, as libarchive is.
constexpr const char* TELNET_LIBRARY = "libtelnet.so.2";

struct TelnetCalls {
    decltype(&::telnet_init) init = nullptr;
    decltype(&::telnet_free) free = nullptr;
    decltype(&::telnet_recv) recv = nullptr;
    decltype(&::telnet_send) send = nullptr;
    decltype(&::telnet_negotiate) negotiate = nullptr;
    std::string problem;   // why they could not be loaded; empty once they are
};

TelnetCalls load_telnet()
{
    TelnetCalls calls;
    SharedLibrary library(TELNET_LIBRARY);
    auto take = [&](auto& call, const char* name) {
        // After the first failure the remaining names are skipped, so the message kept is that of
        // the first cause.
        if (calls.problem.empty() && !library.bind(call, name))
            calls.problem = library.error();
    };
    take(calls.init, "telnet_init");
    take(calls.free, "telnet_free");
    take(calls.recv, "telnet_recv");
    take(calls.send, "telnet_send");
    take(calls.negotiate, "telnet_negotiate");
    // All or nothing: every pointer is reset when one is lacking, so a non-null init proves that
    // the others can be called too.
    if (!calls.problem.empty())
        calls = TelnetCalls{.problem = calls.problem};
    return calls;
}

const TelnetCalls& telnet_calls()
{
    // Loaded once for the process; a failure is remembered as well and not tried again.
    static const TelnetCalls calls = load_telnet();
    return calls;
}

// What the door does itself; every other option is refused.
const telnet_telopt_t TELNET_OPTIONS[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

std::string telnet_problem() { return telnet_calls().problem; }

TelnetLine::TelnetLine(int fd) : Line(fd, fd)
{
    // libtelnet keeps this object's address for its callbacks, so the object must stay where it
    // is. Without the library telnet_ stays null and open refuses, which keeps the other methods
    // from using it.
    if (telnet_calls().init != nullptr)
        telnet_ = telnet_calls().init(TELNET_OPTIONS, &TelnetLine::on_event, 0, this);
}

TelnetLine::~TelnetLine()
{
    if (telnet_ != nullptr)
        telnet_calls().free(telnet_);
}

bool TelnetLine::open(int port_number)
{
    return telnet_ != nullptr && Line::open(port_number);
}

void TelnetLine::on_event(telnet_t* /*telnet*/, telnet_event_t* event, void* user)
{
    auto* self = static_cast<TelnetLine*>(user);
    switch (event->type) {
    case TELNET_EV_DATA: {
        auto* bytes = reinterpret_cast<const uint8_t*>(event->data.buffer);
        if (self->decoded_ == nullptr)
            break;
        if (!self->transfer_mode()) {
            self->fold_returns(bytes, event->data.size, *self->decoded_);
            break;
        }
        // A caller who does not send binary sends a CR as CR NUL.
        for (size_t i = 0; i < event->data.size; ++i) {
            uint8_t b = bytes[i];
            bool drop = self->after_cr_ && b == 0 && !self->his_binary_;
            self->after_cr_ = b == '\r';
            if (!drop)
                self->decoded_->push_back(b);
        }
        break;
    }
    case TELNET_EV_SEND:
        self->to_send_.insert(self->to_send_.end(), event->data.buffer, event->data.buffer + event->data.size);
        break;
    case TELNET_EV_WILL:
        if (event->neg.telopt == TELNET_TELOPT_BINARY)
            self->his_binary_ = true;
        break;
    case TELNET_EV_WONT:
        if (event->neg.telopt == TELNET_TELOPT_BINARY)
            self->his_binary_ = false;
        break;
    default:
        break;   // other commands, warnings: taken off the input, no more
    }
}

void TelnetLine::decode(const uint8_t* raw, size_t n, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> whole;
    input_.feed(raw, n, whole);
    decoded_ = &out;
    telnet_calls().recv(telnet_, reinterpret_cast<const char*>(whole.data()), whole.size());
    decoded_ = nullptr;
    if (!to_send_.empty()) {   // answers to the caller's negotiation
        write_raw(to_send_.data(), to_send_.size());
        to_send_.clear();
    }
}

void TelnetLine::encode(std::span<const uint8_t> bytes, std::vector<uint8_t>& out)
{
    to_send_.clear();
    // libtelnet doubles each 255, the telnet command byte, so 65 255 becomes 65 255 255. The
    // result arrives through on_event in to_send_ and is swapped out.
    telnet_calls().send(telnet_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    out.swap(to_send_);
    to_send_.clear();
}

void TelnetLine::on_open()
{
    if (offered_)
        return;
    offered_ = true;
    const TelnetCalls& telnet = telnet_calls();
    telnet.negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet.negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet.negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet.negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet.negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
    write_raw(to_send_.data(), to_send_.size());
    to_send_.clear();
}

void TelnetLine::save_state(LineState& state) const
{
    Line::save_state(state);
    if (offered_)
        state.set_flag(STATE_OFFERED);
    if (his_binary_)
        state.set_flag(STATE_HIS_BINARY);
    state.set(STATE_TELNET_INPUT, input_.saved());
    if (std::optional<TerminalSize> size = input_.window())
        state.set(STATE_WINDOW, std::to_string(size->columns) + "x" + std::to_string(size->rows));
}

void TelnetLine::load_state(const LineState& state)
{
    Line::load_state(state);
    offered_ = offered_ || state.flag(STATE_OFFERED);
    his_binary_ = his_binary_ || state.flag(STATE_HIS_BINARY);
    input_.load(state.value(STATE_TELNET_INPUT));
    int columns = 0, rows = 0;
    if (std::sscanf(state.value(STATE_WINDOW).c_str(), "%5dx%5d", &columns, &rows) == 2)
        input_.set_window(TerminalSize{columns, rows});
}

std::optional<TerminalSize> TelnetLine::terminal_size() const
{
    if (std::optional<TerminalSize> naws = input_.window())
        return naws;
    return Line::terminal_size();
}

}  // namespace kestrova::platform
