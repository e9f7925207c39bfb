/*
 * Sorts a telnet byte stream with a small state machine that keeps its place between calls. feed
 * copies runs of plain data in bulk and hands the other bytes to step, which writes out a command
 * or negotiation once its last byte is in and gathers subnegotiation bodies apart from the output.
 * A finished window size body ends up in window_. saved and load turn an unfinished state into a
 * short text and back; window_ is not part of that text.
 */
#include "platform/telnet_input.h"

#include <cstdlib>
#include <cstring>

namespace kestrova::platform {

namespace {

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t NAWS = 31;
// NAWS: width and height, 16 bits each, high byte first (a 255 among them doubled).
constexpr size_t NAWS_BODY = 4;

bool is_verb(uint8_t b) { return b == WILL || b == WONT || b == DO || b == DONT; }

constexpr const char* HEX = "0123456789abcdef";

int hex_value(char c)
{
    // strchr also finds the terminating zero, which would count as 16, so that character is ruled
    // out first. Capital digits give -1.
    const char* at = c != '\0' ? std::strchr(HEX, c) : nullptr;
    return at != nullptr ? int(at - HEX) : -1;
}

}  // namespace

void TelnetInput::feed(const uint8_t* raw, size_t n, std::vector<uint8_t>& out)
{
    size_t i = 0;
    while (i < n) {
        if (state_ == State::data) {
            // A run of data goes on in one piece, up to the next IAC.
            const void* iac = std::memchr(raw + i, IAC, n - i);
            size_t end = iac != nullptr ? size_t(static_cast<const uint8_t*>(iac) - raw) : n;
            out.insert(out.end(), raw + i, raw + end);
            i = end;
            if (i == n)
                break;
        }
        step(raw[i++], out);
    }
}

void TelnetInput::step(uint8_t byte, std::vector<uint8_t>& out)
{
    switch (state_) {
    case State::data:
        if (byte == IAC)
            state_ = State::iac;
        else
            out.push_back(byte);
        return;
    case State::iac:
        if (byte == SB) {
            state_ = State::sb_option;
        } else if (is_verb(byte)) {
            verb_ = byte;
            state_ = State::option;
        } else {
            out.insert(out.end(), {IAC, byte});   // IAC IAC, or a command
            state_ = State::data;
        }
        return;
    case State::option:
        // Nothing was written while the negotiation was incomplete, so its three bytes go out
        // together even when they arrived in different calls.
        out.insert(out.end(), {IAC, verb_, byte});
        state_ = State::data;
        return;
    case State::sb_option:
        verb_ = byte;
        body_.clear();
        state_ = State::sb_body;
        return;
    case State::sb_body:
        if (byte == IAC)
            state_ = State::sb_body_iac;
        else
            body_byte(byte);
        return;
    case State::sb_body_iac:
        if (byte == IAC) {
            body_byte(IAC);   // an escaped 255 in the body
            state_ = State::sb_body;
        } else if (byte == SE) {
            end_of_body();
            state_ = State::data;
        } else {
            // IAC and anything else ends the body unfinished; the byte is taken as a
            // command, as libtelnet takes it.
            body_.clear();
            // The IAC already read now starts the new command, so step runs once more from
            // State::iac, which does not recurse. IAC SB 31 0 IAC WILL 1 drops the body and passes
            // on IAC WILL 1.
            state_ = State::iac;
            step(byte, out);
        }
        return;
    }
}

void TelnetInput::body_byte(uint8_t byte)
{
    // One byte past the four is kept as a mark of excess: a six-byte body stops at five here, and
    // end_of_body then refuses it. Bodies of other options are not stored at all.
    if (verb_ == NAWS && body_.size() <= NAWS_BODY)
        body_.push_back(byte);
}

void TelnetInput::end_of_body()
{
    // The body 0, 80, 0, 24 gives 80 and 24. A body of another length leaves the previous window_
    // in place.
    if (verb_ == NAWS && body_.size() == NAWS_BODY)
        window_ = TerminalSize{(body_[0] << 8) | body_[1], (body_[2] << 8) | body_[3]};
    body_.clear();
}

std::string TelnetInput::saved() const
{
    if (state_ == State::data)
        return "";
    // The state's letter comes first, then verb_ in decimal where a later step still needs it,
    // then the body in hex: IAC SB 31 0 80 is saved as "b31:0050".
    std::string word(1, char(state_));
    if (state_ == State::option || state_ == State::sb_body || state_ == State::sb_body_iac)
        word += std::to_string(verb_);
    if (!body_.empty()) {
        word += ':';
        for (uint8_t b : body_) {
            word += HEX[b >> 4];
            word += HEX[b & 15];
        }
    }
    return word;
}

void TelnetInput::load(const std::string& word)
{
    // Resetting first means that each early return below leaves the machine at the start of a
    // piece.
    state_ = State::data;
    verb_ = 0;
    body_.clear();
    if (word.empty())
        return;
    State state = State(word[0]);
    size_t colon = word.find(':');
    std::string number = word.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
    std::string hex = colon == std::string::npos ? "" : word.substr(colon + 1);
    // At most three digits keeps atoi in range; a missing number becomes -1, which the cases that
    // need one refuse.
    bool digits = number.size() <= 3 && number.find_first_not_of("0123456789") == std::string::npos;
    int value = digits && !number.empty() ? std::atoi(number.c_str()) : -1;
    std::vector<uint8_t> body;
    if (hex.size() % 2 != 0 || hex.size() > 2 * (NAWS_BODY + 1))
        return;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = hex_value(hex[i]), low = hex_value(hex[i + 1]);
        if (high < 0 || low < 0)
            return;
        body.push_back(uint8_t(high * 16 + low));
    }
    // A first letter that is no state matches no case, so the reset state stands.
    switch (state) {
    case State::iac:
    case State::sb_option:
        if (number.empty() && hex.empty())
            state_ = state;
        return;
    case State::option:
        if (value >= 0 && is_verb(uint8_t(value)) && hex.empty()) {
            state_ = state;
            verb_ = uint8_t(value);
        }
        return;
    case State::sb_body:
    case State::sb_body_iac:
        if (value >= 0 && value <= 255) {
            state_ = state;
            verb_ = uint8_t(value);
            body_ = body;
        }
        return;
    case State::data:
        return;
    }
}

}  // namespace kestrova::platform
