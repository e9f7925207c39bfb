// What a telnet caller sends, split into whole pieces before libtelnet sees them: data, an
// escaped 255 (IAC IAC), a command (IAC and one byte) and a negotiation (IAC, WILL, WONT, DO
// or DONT, and the option) pass on whole; a piece still unfinished waits here for the rest.
// Subnegotiations (IAC SB option ... IAC SE) stop here and never reach libtelnet, which
// would otherwise turn the rest of a body longer than its buffer into data, and start
// inflating everything after a caller's COMPRESS2 marker although the door never agreed to
// compression. The one the door takes is the window size (NAWS, four bytes); any other body,
// and one too long to be a window size, is read to its end and dropped.
#pragma once

#include "platform/port.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::platform {

class TelnetInput {
public:
    // Appends the whole pieces of raw to out.
    void feed(const uint8_t* raw, size_t n, std::vector<uint8_t>& out);
    // The size of the caller's window from its last whole NAWS; none before the first.
    std::optional<TerminalSize> window() const { return window_; }
    void set_window(const std::optional<TerminalSize>& window) { window_ = window; }

    // Where the input stands inside a piece, as a word for the next program of the call,
    // and back: the rest of a piece split across the exec is taken whole there. A word that
    // is no saved state puts it at the start.
    std::string saved() const;
    void load(const std::string& word);

private:
    enum class State : char {
        data = 'd',
        iac = 'i',             // after IAC
        option = 'o',          // after IAC and a verb
        sb_option = 's',       // after IAC SB
        sb_body = 'b',         // in a subnegotiation's body
        sb_body_iac = 'e',     // after IAC in a body
    };
    void step(uint8_t byte, std::vector<uint8_t>& out);
    void body_byte(uint8_t byte);
    void end_of_body();

    State state_ = State::data;
    uint8_t verb_ = 0;            // the negotiation's verb, or the subnegotiation's option
    std::vector<uint8_t> body_;   // a NAWS body so far: at most one byte more than it holds
    std::optional<TerminalSize> window_;
};

}  // namespace kestrova::platform
