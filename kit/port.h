// The caller's serial port.
#pragma once

#include <cstdint>
#include <span>

namespace kestrova {

void com_open(uint8_t port, uint8_t code);
// The oldest received byte, or 0 when none waits.
uint8_t com_getc();
void com_putc(uint8_t byte);
// Hand the line a run of bytes; false when the caller is gone.
bool com_write(std::span<const uint8_t> bytes);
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

}  // namespace kestrova
