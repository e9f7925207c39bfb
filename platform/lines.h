// The caller's line when it is not a serial device: standard input and output, an
// inherited descriptor carrying plain bytes, or an inherited descriptor speaking telnet.
// The line's kind travels in KESTROVA_LINE across every exec; the descriptor stays open.
#pragma once

#include "platform/line_state.h"
#include "platform/port.h"
#include "platform/telnet_input.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace kestrova::platform {

// Tcp and TcpTelnet are lines the door connects itself, to a port on this machine; once
// connected they are Fd and Telnet lines on the connection's descriptor.
enum class LineKind { Stdio, Fd, Telnet, Tcp, TcpTelnet };

struct LineChoice {
    LineKind kind = LineKind::Stdio;
    int fd = 0;           // the descriptor N of fd<N> and telnet<N>; 0 for stdio
    std::string host;     // tcp and tcptelnet: the host as written, or 127.0.0.1
    int port = 0;         // tcp and tcptelnet: 1 to 65535
};

// True for a word that begins as a line kind's word does ("stdio" itself, "fd...",
// "telnet...", "tcp...", "tcptelnet..."), whether or not the rest of it is right: it is
// meant as a line.
bool is_line_word(const std::string& word);
// The line a word names (lower case); nullopt for a word that is no line kind's, or whose
// argument is wrong.
std::optional<LineChoice> line_word(const std::string& word);
std::string line_word_text(const LineChoice& choice);
// The words of every line kind for a message: "stdio, fd<N>, telnet<N>, ...".
std::string line_word_forms();
// Why the line cannot be used: a descriptor not open for reading and writing, a host that
// is no loopback address. Empty when it can.
std::string line_problem(const LineChoice& choice);
// True for a line the door connects itself (tcp, tcptelnet).
bool line_needs_connecting(const LineChoice& choice);
// Connects such a line: the Fd or Telnet line on the connected descriptor, or nullopt with
// why not (a refused or unreachable port) in problem. The descriptor is 3 or above.
std::optional<LineChoice> connect_line(const LineChoice& choice, std::string& problem);
// Why telnet lines cannot be had here (libtelnet cannot be loaded); empty when they can. The
// library is loaded by the first call of this or the first telnet line made.
std::string telnet_problem();

// The line this call is on: set before the first program of a call uses it (nullopt for a
// serial line or none), read by every program of the call. A line the door connects itself
// is chosen once connected, as the descriptor it is then.
void choose_line(const std::optional<LineChoice>& choice);
std::optional<LineChoice> chosen_line();

// A line of this kind on its descriptor(s); nullptr for a line still to be connected.
std::unique_ptr<class Line> make_line(const LineChoice& choice);

// True when standard input or output is the caller's line, so that the operator's console
// must not use them.
bool line_holds_console(const LineChoice& choice);

// Put the terminal settings that a line found back in place. Safe inside a signal handler;
// the exit path calls it however the door ends.
void restore_line_settings();

class Line : public Port {
public:
    Line(int in_fd, int out_fd);
    ~Line() override;
    bool open(int port_number) override;
    size_t read_waiting(uint8_t* buf, size_t max) override;
    bool write(std::span<const uint8_t> bytes) override;
    void set_write_limits(const WriteLimits& limits) override { limits_ = limits; }
    void discard_input() override;
    void unread(std::span<const uint8_t> keys) override;
    // The descriptor stays open for the next program of the call; settings are restored.
    // Keys not yet used, and where the decoding stands, go to the next program with it.
    void close() override;
    int carrier(int port_number) override;
    int wait_fd() const override { return in_fd_; }
    // A terminal's window (stdio on a pty, a descriptor that is a pty); none for a socket.
    std::optional<TerminalSize> terminal_size() const override;
    int out_fd() const { return out_fd_; }

    bool is_open() const { return open_; }
    // While a transfer program runs on the line, bytes pass as they are (no Return folding).
    void set_transfer_mode(bool on);
    bool transfer_mode() const { return transfer_; }

protected:
    // Decode raw input into keys; the default passes it on unchanged.
    virtual void decode(const uint8_t* raw, size_t n, std::vector<uint8_t>& out);
    // Encode output for the line; the default passes it on unchanged.
    virtual void encode(std::span<const uint8_t> bytes, std::vector<uint8_t>& out);
    virtual void on_open() {}
    // State that must cross an exec, and back.
    virtual void save_state(LineState& state) const;
    virtual void load_state(const LineState& state);

    // One read of what waits, without blocking: bytes read, 0 when none (or hung up).
    size_t read_raw(uint8_t* buf, size_t max);
    bool write_raw(const uint8_t* bytes, size_t n);
    // CR, CR LF, CR NUL and LF alone are each one Return (13).
    void fold_returns(const uint8_t* bytes, size_t n, std::vector<uint8_t>& out);
    void hang_up() { hung_up_ = true; }

    int in_fd_;
    int out_fd_;
    bool after_cr_ = false;

private:
    bool in_socket_ = false;
    bool out_socket_ = false;
    bool open_ = false;
    bool hung_up_ = false;
    bool transfer_ = false;
    WriteLimits limits_;
    std::vector<uint8_t> pending_;   // decoded input not yet handed out
};

// Standard input and output; a terminal among them is in raw mode while the line is open.
class StdioLine : public Line {
public:
    StdioLine() : Line(0, 1) {}
};

// An inherited descriptor carrying plain bytes both ways (a terminal among them in raw mode).
class FdLine : public Line {
public:
    explicit FdLine(int fd) : Line(fd, fd) {}
};

// Telnet through libtelnet: the door offers WILL ECHO, WILL SUPPRESS-GO-AHEAD and WILL/DO
// BINARY, asks DO NAWS, and refuses every other option; commands and subnegotiations never reach the door
// (TelnetInput takes subnegotiations off before libtelnet sees them).
class TelnetLine : public Line {
public:
    explicit TelnetLine(int fd);
    ~TelnetLine() override;
    // False, as for a descriptor that is not open, when libtelnet cannot be loaded.
    bool open(int port_number) override;
    bool caller_sends_binary() const { return his_binary_; }
    // The window size the caller's NAWS told (asked for at the first open, updated by every
    // later one).
    std::optional<TerminalSize> terminal_size() const override;

protected:
    void decode(const uint8_t* raw, size_t n, std::vector<uint8_t>& out) override;
    void encode(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) override;
    void on_open() override;
    void save_state(LineState& state) const override;
    void load_state(const LineState& state) override;

private:
    static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);
    telnet_t* telnet_ = nullptr;
    std::vector<uint8_t>* decoded_ = nullptr;   // where data events go during decode
    std::vector<uint8_t> to_send_;              // what libtelnet wants on the line
    TelnetInput input_;
    bool offered_ = false;
    bool his_binary_ = false;
};

}  // namespace kestrova::platform
