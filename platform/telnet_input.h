// What a telnet caller sends, split into whole pieces before libtelnet sees them: data, an
// escaped 255 (IAC IAC), a command (IAC and one byte) and a negotiation (IAC, WILL, WONT, DO
// or DONT, and the option) pass on whole; a piece still unfinished waits here for the rest.
// Subnegotiations (IAC SB option ... IAC SE) stop here: the door takes none, so none reaches
// libtelnet, which would otherwise turn the rest of a body longer than its buffer into data,
// and start inflating everything after a caller's COMPRESS2 marker although the door never
// agreed to compression. A body is read to its end but not kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::platform {

class TelnetInput {
public:
    // Appends the whole pieces of raw to out.
    void feed(const uint8_t* raw, size_t n, std::vector<uint8_t>& out);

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

    State state_ = State::data;
    uint8_t verb_ = 0;   // the negotiation's verb, in State::option
};

}  // namespace kestrova::platform
