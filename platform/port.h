// The caller's line as every program of the door sees it, whatever carries it: a serial
// device, standard input and output, an inherited descriptor, telnet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kestrova::platform {

// What ends a write that the line does not take. A write that stops at one of them answers
// false, as for a caller who has gone.
struct WriteLimits {
    int64_t deadline_ms = 0;   // on the monotonic clock: the call's end; 0 for none
    int64_t idle_ms = 0;       // no byte taken for this long; 0 for none
    // Readable when a signal came (the signal pipe): a hang-up, termination or break
    // signal ends the write at once; -1 for none.
    int wake_fd = -1;
};

// The caller's terminal, in character cells.
struct TerminalSize {
    int columns;
    int rows;
    bool operator==(const TerminalSize&) const = default;
};

class Port {
public:
    virtual ~Port() = default;
    virtual bool open(int port_number) = 0;
    // Bytes waiting in the device's input queue, without blocking; at most max.
    virtual size_t read_waiting(uint8_t* buf, size_t max) = 0;
    // Returns when the line has taken every byte; false when the caller is gone, or when
    // the write limits ended the wait for the line to take them.
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    // The limits of every later write; a port without waits has none to keep.
    virtual void set_write_limits(const WriteLimits& /*limits*/) {}
    virtual void discard_input() = 0;
    // Keys read off the line that the program did not use: they come first again, also to
    // the next program of the call when the port is closed before the exec.
    virtual void unread(std::span<const uint8_t> /*keys*/) {}
    // Releases the device; DTR and RTS stay raised, so the call stays up.
    virtual void close() = 0;
    // 1 carrier, 0 no carrier; works whether or not the port is open.
    virtual int carrier(int port_number) = 0;
    // A descriptor to wait on for input, or -1.
    virtual int wait_fd() const = 0;
    // The size of the caller's terminal, where the line can tell it (a telnet caller's
    // NAWS, the window of a pty); none where it cannot.
    virtual std::optional<TerminalSize> terminal_size() const { return std::nullopt; }
    // True for a line whose hang-up shows only when its carrier is asked (a device with
    // modem lines): a wait then looks at it once a second. Other lines wake the wait.
    virtual bool carrier_needs_asking() const { return false; }
};

// Block until fd is readable (or hung up), or timeout_ms has passed.
void wait_readable(int fd, int timeout_ms);

enum class WriteWait {
    room,           // fd takes bytes now
    gone,           // fd reports a hang-up or an error
    limit,          // the deadline, the idle limit, or a hang-up or termination signal
    break_signal,   // the break signal: the call ends as a break does, the line stays up
};
// Block until fd can take bytes, or until a write limit ends the wait; last_progress_ms is
// when the write last moved a byte (the idle limit counts from it).
WriteWait wait_writable(int fd, const WriteLimits& limits, int64_t last_progress_ms);

}  // namespace kestrova::platform
