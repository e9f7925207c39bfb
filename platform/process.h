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

// Where and for how long a child program runs.
struct RunOptions {
    std::string cwd;            // empty: the door's own current directory
    int64_t deadline = 0;       // clock seconds after which the program is ended; 0: none
    // Extra environment entries (NAME=value) for the child.
    std::vector<std::string> environment;
};

// Run a program with its argument list (argv[0] included) and wait for it. Its standard
// input is /dev/null, its output the local console. A hang-up or termination signal that
// reaches the door while it waits, or the deadline, ends the program (SIGTERM, then SIGKILL
// after a moment). The exit status, or -1 when it could not be started or did not end
// normally.
int run_program(const std::string& path, const std::vector<std::string>& argv, const RunOptions& options = {});

// While a transfer program runs on a line that is not a serial device, the relay takes
// run_program over (nullptr gives it back).
using ChildRunner = int (*)(const std::string& path, const std::vector<std::string>& argv,
                           const RunOptions& options);
void set_child_runner(ChildRunner runner);
// Run in every child program after fork, before exec (the caller's line keeps out of it).
using ChildSetup = void (*)();
void set_child_setup(ChildSetup setup);
ChildSetup child_setup();

// Run a batch file through the command interpreter, each argument passed on its own.
int run_batch(const std::string& file, const std::vector<std::string>& args, const RunOptions& options = {});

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
