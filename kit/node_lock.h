// One call per node: for the whole call, across the exec between the front end and the
// viewer, the door holds its current directory and its work directory, so that a second
// call started there (another node given the same directories) is refused before it
// touches anything of the first.
#pragma once

#include <string>

namespace kestrova {

// Hold dir for this call (kept when the call holds it already). False when another live
// call holds it, or held a directory asked for before: the call must then be refused with
// refuse_busy_node, having touched nothing. A directory that takes no lock (a file system
// without them) is used unheld, with a note on the console.
bool hold_node_directory(const std::string& dir);

enum class RefusedAt {
    front_end_start,   // before the kit is started; the caller's line is known
    viewer_start,      // the kit is started; no caller of its own (started by hand)
};

// Refuse this call: the console says which directory another call holds and the caller is
// told the node is in use; exit code 1, and no record, log line or usage record is written.
[[noreturn]] void refuse_busy_node(RefusedAt where);

}  // namespace kestrova
