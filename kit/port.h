// The caller's serial port.
#pragma once

#include <cstdint>

namespace kestrova {

void com_open(uint8_t port, uint8_t code);
// The oldest received byte, or 0 when none waits.
uint8_t com_getc();
void com_putc(uint8_t byte);
void com_flush();
void com_close();
// 1 carrier, 0 carrier lost, -1 no answer (ports 3 and 4). In local mode, where the
// answer is ignored, 1 without touching the device.
int com_carrier();
bool com_is_open();

}  // namespace kestrova
