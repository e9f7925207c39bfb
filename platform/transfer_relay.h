// Transfers on a line that is not a serial device: standard input and output, an inherited
// descriptor, telnet, or a serial port that is a pty (a BBS bridging telnet). The transfer
// program keeps its command line and opens "port N" as it always does; N is a pty of the
// door's own, named in KESTROVA_COM<N>, and the door relays between that pty and the
// caller's line, both ways, until the program ends. On a telnet line the line does the
// escaping.
#pragma once

#include "platform/child_program.h"
#include "platform/port.h"

namespace kestrova::platform {

// Whether a transfer on line runs behind the relay: an open Line, or an open port on a pty
// (not a serial device with modem lines, nor a stand-in of the tests).
bool relay_serves(Port& line);

// Run the child on a pty of its own, relayed to line until it ends. The child reaches the
// pty as port port_number. The status is -1 also when the caller hung up, the call's time
// (the child's deadline) ran out or the break key was pressed: the child is then ended.
RelayedRun relay_transfer(const ChildPlan& child, Port& line, int port_number);

}  // namespace kestrova::platform
