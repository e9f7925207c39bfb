// Child programs, exec and the end of the program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrova::platform {

// Replace the running program. Returns only when the exec failed.
void exec_replace(const std::string& path, const std::vector<std::string>& argv);

// A program by its exact name (case-blind), in the current directory first, then along PATH.
std::optional<std::string> find_program(const std::string& name);

// Run a program with its argument list (argv[0] included) and wait for it. Its standard
// input is /dev/null, its output the local console. The exit status, or -1 when it could
// not be started or did not end normally.
int run_program(const std::string& path, const std::vector<std::string>& argv);

// Run a batch file through the command interpreter, each argument passed on its own.
int run_batch(const std::string& file, const std::vector<std::string>& args);

// The environment, which crosses every exec: a variable's value, nullopt when unset.
std::optional<std::string> environment_value(const std::string& name);
bool set_environment_value(const std::string& name, const std::string& value);

// End the program. Tests put a hook in place that throws instead.
[[noreturn]] void exit_process(int code);
using ExitHook = void (*)(int code);
void set_exit_hook(ExitHook hook);

}  // namespace kestrova::platform
