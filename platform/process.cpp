/*
 * Replaces the running program, finds programs and batch files, reads and sets the environment,
 * and ends the process. Both lookups share one walk over the current directory and PATH, and
 * differ only in the test a candidate must pass. The exit hook is the only state held here.
 */
#include "platform/process.h"

#include "platform/paths.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kestrova::platform {

// The pointers lead into argv's own strings, so argv must outlive the result unchanged; execv
// needs the null at the end to find where the arguments stop.
static std::vector<char*> c_argv(const std::vector<std::string>& argv)
{
    std::vector<char*> out;
    for (const std::string& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

void exec_replace(const std::string& path, const std::vector<std::string>& argv)
{
    std::vector<char*> args = c_argv(argv);
    ::execv(resolve_path(path).c_str(), args.data());
}

std::optional<std::string> environment_value(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

bool set_environment_value(const std::string& name, const std::string& value)
{
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

static bool is_regular_file(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static bool is_executable_file(const std::string& path)
{
    return is_regular_file(path) && ::access(path.c_str(), X_OK) == 0;
}

static bool is_readable_file(const std::string& path)
{
    return is_regular_file(path) && ::access(path.c_str(), R_OK) == 0;
}

// name in the current directory, then in each directory of PATH: the first that takes.
static std::optional<std::string> find_along_path(const std::string& name, bool (*takes)(const std::string&))
{
    std::vector<std::string> dirs{current_dir_text()};
    if (const char* path = std::getenv("PATH")) {
        std::string p(path);
        size_t start = 0;
        // The test is <= so that an empty entry after a last colon still counts: for "/bin:" start
        // reaches 5, the size, and that pass adds "./".
        while (start <= p.size()) {
            size_t colon = p.find(':', start);
            std::string dir = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            dirs.push_back(dir.empty() ? std::string("./") : dir + "/");   // an empty entry is the current directory
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    }
    for (const std::string& dir : dirs) {
        std::string candidate = resolve_path(dir + name);
        if (takes(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> find_program(const std::string& name) { return find_along_path(name, is_executable_file); }

std::optional<std::string> find_batch_file(const std::string& name) { return find_along_path(name, is_readable_file); }

void end_by_signal(int signal_number)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    ::signal(signal_number, SIG_DFL);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal_number);
    // Reached only if the signal did not end the process, as with one whose default action is to
    // be ignored; 128 + number is the shell's status for it, so 15 gives 143.
    std::_Exit(128 + signal_number);
}

static ExitHook exit_hook = nullptr;

void set_exit_hook(ExitHook hook) { exit_hook = hook; }

void exit_process(int code)
{
    // A hook that throws leaves here before std::exit; one that returns falls through to it.
    if (exit_hook != nullptr)
        exit_hook(code);
    std::exit(code);
}

}  // namespace kestrova::platform
