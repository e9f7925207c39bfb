// The system's child programs: run on their own, or behind the transfer relay.
#pragma once

#include "platform/child_program.h"

namespace kestrova::platform {

class SystemChildPrograms : public ChildPrograms {
public:
    std::optional<std::string> find_program(const std::string& name) override;
    std::optional<std::string> find_batch_file(const std::string& name) override;
    int run(const ChildPlan& child) override;
    bool relays(Port& line) override;
    RelayedRun run_relayed(const ChildPlan& child, Port& line, int port_number) override;
};

}  // namespace kestrova::platform
