// Every way the door ends, through one exit path.
#pragma once

#include <cstdint>
#include <functional>

namespace kestrova {

enum ExitReason : uint8_t {
    EXIT_NORMAL = 0,
    EXIT_ERROR = 1,
    EXIT_CARRIER_LOST = 2,
    EXIT_INACTIVITY = 3,
};

// End the door for reason: its last message (drained to the caller), the line let go as
// the door found it, the usage record, then every cleanup registered with at_door_end, the
// console as it was, and the exit code. A second signal cannot cut this short.
[[noreturn]] void door_exit(uint8_t reason);
void usage_record_write();
// Run by the main flow when the break signal was noted: close the port, say so, end with 0.
[[noreturn]] void on_ctrl_break();
// Act on a break signal that arrived since the last poll.
void check_break();
// A hang-up or termination signal ends the call as a lost carrier does.
void check_hangup();
// True from the start of the door's end on: its last writes to the caller wait briefly.
bool door_is_ending();
// Whether the caller has gone while the door was busy: a hang-up or termination signal came,
// or the line reports the carrier lost. For long work that is not a wait or output.
bool call_is_gone();

// Work that must be done however the door ends (a work file to delete, a record to remove,
// the line to give back), latest first. The handle takes it off the list again.
int at_door_end(std::function<void()> work);
void cancel_at_door_end(int handle);

}  // namespace kestrova
