// The serial port: a serial device, or a pty when the BBS bridges telnet.
#pragma once

#include "platform/port.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::platform {

// Port n is the device named by KESTROVA_COM<n>, or /dev/ttyS<n-1>.
std::string port_device(int port_number);

class SerialPort : public Port {
public:
    ~SerialPort() override;
    bool open(int port_number) override;
    size_t read_waiting(uint8_t* buf, size_t max) override;
    bool write(std::span<const uint8_t> bytes) override;
    void set_write_limits(const WriteLimits& limits) override { limits_ = limits; }
    void discard_input() override;
    void unread(std::span<const uint8_t> keys) override;
    // Keys not yet used go to the next program of the call.
    void close() override;
    int carrier(int port_number) override;
    int wait_fd() const override { return fd_; }
    bool carrier_needs_asking() const override { return has_modem_lines_; }
    std::optional<TerminalSize> terminal_size() const override;

private:
    int fd_ = -1;
    int open_port_ = 0;
    bool has_modem_lines_ = false;   // found out once at open: a pty has none
    bool hung_up_ = false;           // a read, a write or a poll saw the other side go
    int64_t dcd_asked_ms_ = -1;
    int dcd_ = 1;
    WriteLimits limits_;
    std::vector<uint8_t> unread_;    // keys handed back, read before the device
};

}  // namespace kestrova::platform
