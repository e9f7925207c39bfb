// The caller's serial port.
#pragma once

#include "platform/port.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrova {

void com_open(uint8_t port, uint8_t code);
// The oldest received byte, or 0 when none waits. A flood of keys (more than a thousand
// without a Return) is dropped in bulk, through its Return.
uint8_t com_getc();
// How many floods were dropped so far: a line being typed when one came starts again.
uint64_t com_floods();
// True while received bytes wait in the ring: a NUL among them reads as no key, and the
// bytes after it must not wait for the line to wake.
bool com_bytes_waiting();
void com_putc(uint8_t byte);
// Hand the line a run of bytes; false when the caller is gone. A write that the line does
// not take ends at the call's end (com_set_call_end), when no byte has moved for the
// inactivity limit, or at once on a hang-up, termination or break signal; a break then ends
// the door as a break does.
bool com_write(std::span<const uint8_t> bytes);
// The clock time (seconds) at which the call's time is up, from the viewer's start of an
// archive on; 0, the front end's, for none (its time is not counted).
void com_set_call_end(int64_t clock_seconds);
// Throw away what the caller sends until the line has been quiet for half a second, or at
// most three seconds: the tail of a transfer's closing exchange is no command.
void com_discard_until_quiet();
// After a transfer whose whole Zmodem close passed the relay: throw away what waits, and for
// a few seconds drop the receiver's closing headers that may still come (its answers to a
// ZFIN the sender repeated) until the first byte that is none, so that they never become keys.
void com_discard_closing_tail();
void com_flush();
void com_close();
// 1 carrier, 0 carrier lost, -1 no answer (ports 3 and 4). In local mode, where the
// answer is ignored, 1 without touching the device.
int com_carrier();
bool com_is_open();
// A cursor-position report (ESC [ row ; column R): the caller's terminal's answer to
// ESC [ 6n.
struct CursorReport {
    int row;
    int column;
    bool operator==(const CursorReport&) const = default;
};
// The reports the line brought since the last call, oldest first (the last few at most).
// A report is taken off the caller's keys wherever it comes, a late one too: it never
// reaches a prompt. The bytes that may begin one are held back until it ends, until a byte
// shows them to be keys, or for REPORT_HOLD_MS at most.
std::vector<CursorReport> com_take_reports();
constexpr int64_t REPORT_HOLD_MS = 200;
// Read what waits on the line into the receive ring, taking no key: a wait for the
// terminal's answer looks at the line this way.
void com_take_waiting();
// com_take_waiting the first time after the line was opened, and nothing after that. Bytes
// read ahead of the door's need are taken from whatever reads the line next: a transfer
// program that has the line to itself (a serial device) would lose the receiver's first
// answer. Later window sizes come with the keys.
void com_take_waiting_once();
// How many milliseconds bytes held back as the start of a report still wait before they
// count as keys; -1 when none are held. A wait for a key sleeps no longer than that.
int com_held_ms_left();

// The caller's terminal size as the line tells it (telnet NAWS, a pty's window), asked
// anew each time, and made usable. None where the line cannot tell (a plain socket, a
// serial device) and in local mode.
std::optional<platform::TerminalSize> com_terminal_size();
// A size below 80 x 24 or wider than 255 columns is taken as 80 x 25.
platform::TerminalSize usable_terminal_size(platform::TerminalSize told);

}  // namespace kestrova
