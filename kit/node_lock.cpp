#include "kit/node_lock.h"

#include "kit/devices.h"
#include "kit/door_exit.h"
#include "kit/port.h"
#include "kit/terminal.h"
#include "platform/directory_lock.h"
#include "records/session_record.h"

namespace kestrova {

namespace {

constexpr uint8_t REFUSAL_COLOR = 4;

// The first directory found held by another call.
std::string busy_dir;

}  // namespace

bool hold_node_directory(const std::string& dir)
{
    if (!busy_dir.empty())
        return false;
    switch (platform::hold_directory(dir)) {
    case platform::DirectoryHold::held: return true;
    case platform::DirectoryHold::busy: busy_dir = dir; return false;
    case platform::DirectoryHold::unlockable: break;
    }
    console_print(("Cannot lock " + dir + ": a second call there would not be kept out\n").c_str());
    return true;
}

void refuse_busy_node(RefusedAt where)
{
    if (where == RefusedAt::front_end_start)
        kit_start();
    console_print(("Node in use: another call holds " + busy_dir + "\n").c_str());
    if (where == RefusedAt::front_end_start && g_session.local_mode == 0)
        com_open(g_session.com_port, 0);
    else
        g_session.local_mode = 1;   // nothing to let go at the end
    // In colour only for a caller set to ANSI already: nobody has been asked yet.
    if (g_session.ansi_mode != 1)
        g_session.ansi_mode = 0;
    term_puts("\nThis node is in use by another call, returning to BBS\n", REFUSAL_COLOR);
    door_exit(EXIT_ERROR);
}

}  // namespace kestrova
