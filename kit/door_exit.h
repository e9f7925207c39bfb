// Every way the door ends.
#pragma once

#include <cstdint>

namespace kestrova {

enum ExitReason : uint8_t {
    EXIT_NORMAL = 0,
    EXIT_ERROR = 1,
    EXIT_CARRIER_LOST = 2,
    EXIT_INACTIVITY = 3,
};

// Does not return, except for reason 2 in local mode.
void door_exit(uint8_t reason);
void usage_record_write();
// Run by the main flow when the break signal was noted: close the port, say so, end with 0.
[[noreturn]] void on_ctrl_break();
// Act on a break signal that arrived since the last poll.
void check_break();

// Work a program wants done whenever the door ends through door_exit or the break key
// (the viewer removes KESTROVA.DAT there: the front end will not come back to resume it).
void set_door_end_cleanup(void (*cleanup)());

}  // namespace kestrova
