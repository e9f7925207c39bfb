#include "platform/telnet_input.h"

#include <cstdlib>
#include <cstring>

namespace kestrova::platform {

namespace {

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

bool is_verb(uint8_t b) { return b == WILL || b == WONT || b == DO || b == DONT; }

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
        out.insert(out.end(), {IAC, verb_, byte});
        state_ = State::data;
        return;
    case State::sb_option:
        state_ = State::sb_body;
        return;
    case State::sb_body:
        if (byte == IAC)
            state_ = State::sb_body_iac;
        return;
    case State::sb_body_iac:
        if (byte == IAC) {
            state_ = State::sb_body;   // an escaped 255 in the body
        } else if (byte == SE) {
            state_ = State::data;
        } else {
            // IAC and anything else ends the body unfinished; the byte is taken as a
            // command, as libtelnet takes it.
            state_ = State::iac;
            step(byte, out);
        }
        return;
    }
}

std::string TelnetInput::saved() const
{
    if (state_ == State::data)
        return "";
    std::string word(1, char(state_));
    if (state_ == State::option)
        word += std::to_string(verb_);
    return word;
}

void TelnetInput::load(const std::string& word)
{
    state_ = State::data;
    verb_ = 0;
    if (word.size() == 1) {
        for (State s : {State::iac, State::sb_option, State::sb_body, State::sb_body_iac})
            if (word[0] == char(s))
                state_ = s;
        return;
    }
    if (word.size() == 4 && word[0] == char(State::option)) {
        int verb = std::atoi(word.c_str() + 1);
        if (is_verb(uint8_t(verb)) && verb == (word[1] - '0') * 100 + (word[2] - '0') * 10 + (word[3] - '0')) {
            state_ = State::option;
            verb_ = uint8_t(verb);
        }
    }
}

}  // namespace kestrova::platform
