/*
 * Passes lookups, plain runs and relayed runs on to the platform's free functions; the object
 * keeps no state.
 */
#include "platform/system_child_programs.h"

#include "platform/process.h"
#include "platform/transfer_relay.h"

namespace kestrova::platform {

std::optional<std::string> SystemChildPrograms::find_program(const std::string& name)
{
    // Without the platform:: prefix the name would find this member, and the call would recurse
    // without end.
    return platform::find_program(name);
}

std::optional<std::string> SystemChildPrograms::find_batch_file(const std::string& name)
{
    return platform::find_batch_file(name);
}

int SystemChildPrograms::run(const ChildPlan& child) { return run_child(child); }

bool SystemChildPrograms::relays(Port& line) { return relay_serves(line); }

RelayedRun SystemChildPrograms::run_relayed(const ChildPlan& child, Port& line, int port_number)
{
    return relay_transfer(child, line, port_number);
}

}  // namespace kestrova::platform
