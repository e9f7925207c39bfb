// The console of a door whose caller is on standard input and output: there is no operator's
// keyboard or screen, and nothing meant for the operator may reach the caller's line.
#pragma once

#include "platform/console.h"

namespace kestrova::platform {

class NullConsole : public Console {
public:
    bool key_waiting() override { return false; }
    int read_key() override { return -1; }
    void write(const uint8_t*, size_t) override {}
    // The operator's messages go to standard error, where the BBS or the node's script
    // keeps them, unless standard error is the caller's line itself.
    void note(const uint8_t* bytes, size_t n) override;
    bool is_terminal() const override { return false; }
    // Waits on the other descriptor alone.
    void wait_for_input(int other_fd, int timeout_ms) override;
    void enter_door_mode() override {}
    void restore() override {}
};

}  // namespace kestrova::platform
