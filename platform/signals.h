// The signals that end or interrupt a call. Handlers only note what came; the door acts on
// it at its next wait or check, through its one exit path.
#pragma once

namespace kestrova::platform {

// SIGINT (Ctrl-C at the local keyboard) is the break signal; SIGTERM, SIGHUP and SIGQUIT
// are a hang-up (the BBS ends the call); SIGPIPE is ignored, so a line that goes away is
// seen as a lost carrier rather than killing the door.
void install_door_signals();

bool take_break_signal();
// Whether a break signal waits to be taken, leaving it in place.
bool break_signal_noted();
// True from the first hang-up signal on.
bool hangup_signalled();
// The number of the last signal noted that ends or breaks the call; 0 when none came.
int last_ending_signal();

// A descriptor that becomes readable when one of the signals above (or the end of a child
// program) arrives, so that a wait in poll wakes for it; -1 before install_door_signals.
// After a wake, drain_signal_wake empties it; the flags tell what came.
int signal_wake_fd();
void drain_signal_wake();

// Hold the ending signals back while the door writes its last records and cleans up, so
// that a second signal cannot cut that work short.
void hold_ending_signals();

}  // namespace kestrova::platform
