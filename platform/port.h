// The caller's line as every program of the door sees it, whatever carries it: a serial
// device, standard input and output, an inherited descriptor, telnet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrova::platform {

class Port {
public:
    virtual ~Port() = default;
    virtual bool open(int port_number) = 0;
    // Bytes waiting in the device's input queue, without blocking; at most max.
    virtual size_t read_waiting(uint8_t* buf, size_t max) = 0;
    // Returns when the line has taken every byte; false when the caller is gone.
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    virtual void discard_input() = 0;
    // Releases the device; DTR and RTS stay raised, so the call stays up.
    virtual void close() = 0;
    // 1 carrier, 0 no carrier; works whether or not the port is open.
    virtual int carrier(int port_number) = 0;
    // A descriptor to wait on for input, or -1.
    virtual int wait_fd() const = 0;
    // True for a line whose hang-up shows only when its carrier is asked (a device with
    // modem lines): a wait then looks at it once a second. Other lines wake the wait.
    virtual bool carrier_needs_asking() const { return false; }
};

// Block until fd is readable (or hung up), or timeout_ms has passed.
void wait_readable(int fd, int timeout_ms);

}  // namespace kestrova::platform
