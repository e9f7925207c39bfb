#include "kit/port.h"

#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/ring.h"

namespace kestrova {

namespace {
ReceiveRing ring;
bool port_open = false;
}  // namespace

void com_open(uint8_t port, uint8_t /*code: the line keeps the settings the BBS gave it*/)
{
    ring.clear();
    kit_devices().port->open(port);
    port_open = true;
}

uint8_t com_getc()
{
    if (port_open && ring.room() > 0) {
        uint8_t buf[ReceiveRing::SLOTS];
        size_t n = kit_devices().port->read_waiting(buf, ring.room());
        for (size_t i = 0; i < n; ++i)
            ring.put(buf[i]);
    }
    return ring.get();
}

void com_putc(uint8_t byte)
{
    if (port_open)
        kit_devices().port->write(std::span<const uint8_t>(&byte, 1));
}

void com_flush()
{
    ring.clear();
    if (port_open)
        kit_devices().port->discard_input();
}

void com_close()
{
    if (port_open)
        kit_devices().port->close();
    port_open = false;
    ring.clear();
}

bool com_is_open() { return port_open; }

int com_carrier()
{
    if (g_session.com_port != 1 && g_session.com_port != 2)
        return -1;
    if (g_session.local_mode == 1)
        return 1;
    return kit_devices().port->carrier(g_session.com_port);
}

}  // namespace kestrova
