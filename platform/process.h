// Exec, the environment and the end of the program. Child programs: child_program.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrova::platform {

// Replace the running program. Returns only when the exec failed.
void exec_replace(const std::string& path, const std::vector<std::string>& argv);

// A program by its exact name (case-blind), in the current directory first, then along PATH.
std::optional<std::string> find_program(const std::string& name);
// The same for a batch file, which the command interpreter reads: readable, whatever its mode.
std::optional<std::string> find_batch_file(const std::string& name);

// The environment, which crosses every exec: a variable's value, nullopt when unset.
std::optional<std::string> environment_value(const std::string& name);
bool set_environment_value(const std::string& name, const std::string& value);

// End the program as the signal would have ended it, the default action put back first.
[[noreturn]] void end_by_signal(int signal_number);

// End the program. Tests put a hook in place that throws instead.
[[noreturn]] void exit_process(int code);
using ExitHook = void (*)(int code);
void set_exit_hook(ExitHook hook);

}  // namespace kestrova::platform
