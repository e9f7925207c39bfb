// Transfers on a line that is not a serial device: standard input and output, an inherited
// descriptor, telnet, or a serial port that is a pty (a BBS bridging telnet). The transfer
// program keeps its command line and opens "port N" as it always does; N is a pty of the
// door's own, named in KESTROVA_COM<N>, and the door relays between that pty and the
// caller's line, both ways, until the program ends. On a telnet line the line does the
// escaping.
#pragma once

#include "platform/process.h"
#include "platform/port.h"

#include <string>
#include <vector>

namespace kestrova::platform {

class Line;

// While it lives, the child programs that run_program starts run behind the relay. It does
// nothing unless port is an open Line or an open port on a pty (not for a serial device
// with modem lines, nor for a stand-in of the tests).
class TransferRelay {
public:
    TransferRelay(Port& port, int port_number);
    ~TransferRelay();
    TransferRelay(const TransferRelay&) = delete;
    TransferRelay& operator=(const TransferRelay&) = delete;

    // Run path with argv on the relay's pty and relay until it ends. Its exit status, or -1
    // when it could not be started, did not end normally, or the caller hung up.
    int run(const std::string& path, const std::vector<std::string>& argv, const RunOptions& options);

    // Whether the relay stood between the programs and the line and no byte passed it either
    // way while they ran. The caller's side then took no part in a transfer: nothing of ours
    // started its program, and none of its was running, so no closing exchange can follow.
    bool line_untouched() const { return port_ != nullptr && !passed_bytes_; }

private:
    Port* port_ = nullptr;
    Line* line_ = nullptr;   // when the port is one of the lines
    int port_number_;
    bool passed_bytes_ = false;
};

}  // namespace kestrova::platform
