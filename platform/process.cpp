/*
 * Starts other programs, either in place of this one or as a child that is waited for, and ends
 * this one. run_program hands the call to the installed child runner if there is one; otherwise it
 * forks, prepares the child, execs, and leaves the parent in wait_for_child until the child ends
 * or has to be ended. run_batch is a thin layer over it. The runner, the child setup and the exit
 * hook are process-wide pointers, so each must be set before the call it is meant to affect.
 */
#include "platform/process.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace kestrova::platform {

// The pointers lead into the strings of argv, which must outlive the result and stay unchanged.
// The closing null pointer is what execv takes as the end of the list.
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
    // The last argument makes setenv replace a value that is already there.
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

static bool is_executable_file(const std::string& path)
{
    struct stat st;
    // Directories usually carry the execute bit too, so the test for a regular file is needed
    // beside access.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_program(const std::string& name)
{
    std::vector<std::string> dirs{current_dir_text()};
    if (const char* path = std::getenv("PATH")) {
        std::string p(path);
        size_t start = 0;
        // The bound includes p.size() so that a trailing colon yields one last empty entry:
        // "/bin:" gives "/bin/" and then "./".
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
        if (is_executable_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

namespace {

constexpr int END_GRACE_MS = 2000;   // after SIGTERM, before SIGKILL

// Wait for the child; end it when a hang-up signal comes or the deadline passes.
int wait_for_child(pid_t pid, int64_t deadline)
{
    int status = 0;
    bool ending = false;
    int64_t kill_at_ms = 0;
    for (;;) {
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid)
            break;
        // An error other than EINTR, such as ECHILD, means no status will ever come, so waiting on
        // would not end.
        if (got < 0 && errno != EINTR)
            return -1;
        int64_t now = clock().now();
        if (!ending && (hangup_signalled() || (deadline != 0 && now >= deadline))) {
            ::kill(-pid, SIGTERM);
            ending = true;
            kill_at_ms = END_GRACE_MS;
        }
        // Sleep until the child ends or a signal comes (both wake the pipe), or the deadline;
        // without the pipe, look again every little while.
        pollfd p{signal_wake_fd(), POLLIN, 0};
        // With the pipe and no deadline the poll may sleep for ever, because a signal wakes it.
        // Once ending, it wakes every 100 ms to count down the grace time.
        int wait_ms = p.fd < 0 || ending ? 100 : -1;
        // The cap of 3600 seconds keeps the product within an int, at 3,600,000 ms; a later
        // deadline just takes several rounds.
        if (!ending && p.fd >= 0 && deadline != 0)
            wait_ms = int(std::min<int64_t>(deadline - now, 3600) * 1000);
        ::poll(&p, p.fd >= 0 ? 1 : 0, wait_ms);
        drain_signal_wake();
        if (ending) {
            // The grace time is counted in waits, not read from a clock: 2000 less 100 a round
            // reaches zero after 20 rounds, or sooner in real time when signals cut polls short.
            kill_at_ms -= wait_ms;
            if (kill_at_ms <= 0)
                ::kill(-pid, SIGKILL);
        }
    }
    // A child that had to be ended reports -1 even if it answered SIGTERM with a normal exit.
    if (ending || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

static ChildRunner child_runner = nullptr;
static ChildSetup setup_in_child = nullptr;

void set_child_runner(ChildRunner runner) { child_runner = runner; }
void set_child_setup(ChildSetup setup) { setup_in_child = setup; }
ChildSetup child_setup() { return setup_in_child; }

int run_program(const std::string& path, const std::vector<std::string>& argv, const RunOptions& options)
{
    if (child_runner != nullptr)
        return child_runner(resolve_path(path), argv, options);
    std::vector<char*> args = c_argv(argv);
    // Paths and lists are worked out before the fork, which leaves the child little to do before
    // execv.
    std::string resolved = resolve_path(path);
    std::string cwd = options.cwd.empty() ? std::string() : resolve_path(options.cwd);
    // A copy, because putenv takes a writable string and keeps the pointer itself; the entries
    // must stay alive until execv.
    std::vector<std::string> env_entries = options.environment;
    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Its own process group, so that ending it ends whatever it started too; and the
        // signals as a new program would have them.
        ::setpgid(0, 0);
        // An ignored signal stays ignored across exec, so the defaults are put back by hand.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
            ::signal(s, SIG_DFL);
        sigset_t none;
        // The signal mask also survives exec; a signal blocked here would stay blocked in the new
        // program.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd >= 0) {
            ::dup2(null_fd, 0);
            // If descriptor 0 was closed, open returns 0 itself, and closing it would take the
            // child's standard input away again.
            if (null_fd != 0)
                ::close(null_fd);
        }
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        for (std::string& entry : env_entries)
            ::putenv(entry.data());
        if (setup_in_child != nullptr)
            setup_in_child();
        ::execv(resolved.c_str(), args.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);   // also here, so that it holds before the child runs
    int code = wait_for_child(pid, options.deadline);
    // The child exits with 127 when execv fails, but a program may return 127 as well. It becomes
    // -1 only if the file is not an executable one.
    return code == 127 && !is_executable_file(resolved) ? -1 : code;
}

int run_batch(const std::string& file, const std::vector<std::string>& args, const RunOptions& options)
{
    // The shell takes the first argument after its own name as the script, and the rest become $1,
    // $2 and so on, with spaces inside them intact.
    std::vector<std::string> argv{"sh", resolve_path(file)};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program("/bin/sh", argv, options);
}

void end_by_signal(int signal_number)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    ::signal(signal_number, SIG_DFL);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal_number);
    // Reached only if the raised signal did not end the process; the status then follows the
    // shell's convention, 143 for SIGTERM (15).
    std::_Exit(128 + signal_number);
}

static ExitHook exit_hook = nullptr;

void set_exit_hook(ExitHook hook) { exit_hook = hook; }

void exit_process(int code)
{
    // A hook that returns instead of throwing falls through to the normal exit.
    if (exit_hook != nullptr)
        exit_hook(code);
    std::exit(code);
}

}  // namespace kestrova::platform
