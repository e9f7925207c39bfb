// The local console: the operator's keyboard (standard input) and screen (standard output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <termios.h>

namespace kestrova::platform {

class Console {
public:
    virtual ~Console() = default;
    virtual bool key_waiting() = 0;
    // The next key code; function and cursor keys come as 0 followed by their PC scan code.
    // -1 when none waits.
    virtual int read_key() = 0;
    virtual void write(const uint8_t* bytes, size_t n) = 0;
    // A message for the operator alone (a lost carrier, a drop file read): on the screen,
    // as the rest of the console's output.
    virtual void note(const uint8_t* bytes, size_t n) { write(bytes, n); }
    virtual bool is_terminal() const = 0;
    // Block until the keyboard or the other descriptor (the port, or -1) has input, a
    // signal of the call comes, or timeout_ms has passed (-1: no time limit).
    virtual void wait_for_input(int other_fd, int timeout_ms) = 0;
    // Keyboard in non-canonical, no-echo mode with signals on; restore() undoes it.
    virtual void enter_door_mode() = 0;
    virtual void restore() = 0;
};

class TerminalConsole : public Console {
public:
    TerminalConsole();
    ~TerminalConsole() override;
    bool key_waiting() override;
    int read_key() override;
    void write(const uint8_t* bytes, size_t n) override;
    // On the screen; and, where standard output is no terminal (a file, /dev/null: nobody
    // watches it), on standard error as well unless that is the same file, so that a
    // node's log can keep the operator's messages without a copy of the caller's screen.
    void note(const uint8_t* bytes, size_t n) override;
    bool is_terminal() const override { return out_is_tty_; }
    // False once the keyboard's input has ended (a pipe or /dev/null read to its end).
    bool input_open() const { return input_open_; }
    void wait_for_input(int other_fd, int timeout_ms) override;
    void enter_door_mode() override;
    void restore() override;

private:
    void fill();
    bool input_open_ = true;
    bool in_is_tty_ = false;
    bool out_is_tty_ = false;
    bool out_is_null_ = false;   // standard output is /dev/null: the screen goes nowhere
    bool shows_utf8_ = false;   // the locale's codeset: code page 437 goes out as UTF-8
    bool utf8_known_ = false;   // shows_utf8_ has been asked of the locale
    bool saved_ = false;
    uint8_t pending_[32];
    size_t pending_len_ = 0;
    int queued_scan_ = -1;   // the second half of an extended key
    termios saved_termios_{};
};


}  // namespace kestrova::platform
