// The caller's character set. The door speaks code page 437; a caller whose terminal
// speaks UTF-8 gets each character above 127 in UTF-8 and types UTF-8 that the door
// takes as code page 437. The choice crosses every exec in the environment.
#pragma once

#include "platform/port.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kestrova {

enum class Charset { cp437, utf8 };

constexpr const char* CHARSET_VARIABLE = "KESTROVA_CHARSET";

// What the front end set before it exec'd this program; code page 437 when unset.
Charset charset_from_environment();
bool charset_to_environment(Charset charset);

// UTF-8 to code page 437, fed as the bytes come: a sequence split across reads is held
// until its end comes. Invalid bytes are dropped, and so are characters that code page 437
// lacks (and those it shows only as glyphs of control codes).
class Utf8Decoder {
public:
    // The code page 437 bytes of in, written to out (room for n bytes; out may be in).
    size_t decode(const uint8_t* in, size_t n, uint8_t* out);
    void reset() { needed_ = 0; }

private:
    uint32_t code_point_ = 0;
    uint32_t lowest_ = 0;   // below it the sequence was an overlong form
    int needed_ = 0;        // continuation bytes still to come
};

// The caller's line for a UTF-8 terminal: code page 437 out as UTF-8, UTF-8 in as code
// page 437. Only the door's own talk goes through it; a transfer program opens the line
// itself and is never translated.
class Utf8Port : public platform::Port {
public:
    explicit Utf8Port(platform::Port& line) : line_(line) {}
    bool open(int port_number) override;
    size_t read_waiting(uint8_t* buf, size_t max) override;
    bool write(std::span<const uint8_t> bytes) override;
    void discard_input() override;
    // Keys in code page 437 go back to the line as the caller's UTF-8.
    void unread(std::span<const uint8_t> keys) override;
    void close() override;
    int carrier(int port_number) override { return line_.carrier(port_number); }
    int wait_fd() const override { return line_.wait_fd(); }
    bool carrier_needs_asking() const override { return line_.carrier_needs_asking(); }
    platform::Port& line() { return line_; }

private:
    platform::Port& line_;
    Utf8Decoder decoder_;
    std::string out_;
};

}  // namespace kestrova
