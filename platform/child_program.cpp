#include "platform/child_program.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace kestrova::platform {

namespace {

constexpr int END_STEP_MS = 10;         // how often a child told to end is looked at
constexpr int LOOK_AGAIN_MS = 100;      // a wait that nothing can wake looks this often
constexpr int EXEC_FAILED = 127;        // the status of a child that could not become its program
constexpr int LOST = -1;                // a wait status that is no normal end: the child could not be waited for

int withheld_fds[2] = {-1, -1};

std::vector<char*> c_strings(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (std::string& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// The door's environment with the entries given put over it, later ones over earlier ones.
std::vector<std::string> merged_environment(const std::vector<std::string>& entries)
{
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        env.emplace_back(*e);
    for (const std::string& entry : entries) {
        std::string name = entry.substr(0, entry.find('=') + 1);
        auto same = std::find_if(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(name); });
        if (same != env.end())
            *same = entry;
        else
            env.push_back(entry);
    }
    return env;
}

// Everything a child needs, made before fork: after it, only system calls.
struct Prepared {
    std::string program;
    std::string cwd;
    std::string terminal;
    std::vector<std::string> argv_texts;
    std::vector<std::string> env_texts;
    std::vector<char*> argv;
    std::vector<char*> envp;
    int null_fd = -1;
    int failed_fd = -1;   // where the child writes errno when it cannot become the program
};

// fd becomes /dev/null (null_fd itself may be fd, when the door had fd closed).
void make_null(int fd, int null_fd)
{
    if (null_fd == fd)
        ::fcntl(fd, F_SETFD, 0);
    else
        ::dup2(null_fd, fd);
}

// In the child, between fork and exec.
[[noreturn]] void become_child(const Prepared& p)
{
    if (!p.terminal.empty()) {
        // A session of its own with the pty as its terminal: when the door closes the
        // master, the kernel hangs the program up.
        ::setsid();
        int tty = ::open(p.terminal.c_str(), O_RDWR);
        if (tty > 2)
            ::close(tty);
    } else {
        // A process group of its own, so that ending it ends whatever it started too.
        ::setpgid(0, 0);
    }
    // The signals as a new program has them.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        ::sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    make_null(0, p.null_fd);
    // Off the caller's line: standard output and error that are the line go to /dev/null,
    // and the line's own descriptors are closed.
    for (int std_fd : {1, 2}) {
        bool is_line = false;
        for (int fd : withheld_fds)
            is_line = is_line || (fd >= 0 && (fd == std_fd || same_open_file(fd, std_fd)));
        if (is_line)
            make_null(std_fd, p.null_fd);
    }
    for (int fd : withheld_fds)
        if (fd > 2)
            ::close(fd);

    if (p.cwd.empty() || ::chdir(p.cwd.c_str()) == 0)
        ::execve(p.program.c_str(), p.argv.data(), p.envp.data());
    int error = errno;
    [[maybe_unused]] ssize_t n = ::write(p.failed_fd, &error, sizeof error);
    ::_exit(EXEC_FAILED);
}

// Whether the child became its program: its end of the pipe closes at exec, or brings the
// errno of what failed first.
bool became_program(int failed_read_fd)
{
    int error = 0;
    ssize_t n;
    do
        n = ::read(failed_read_fd, &error, sizeof error);
    while (n < 0 && errno == EINTR);
    return n == 0;
}

}  // namespace

ChildSpec program_child(const std::string& program, std::vector<std::string> argv)
{
    ChildSpec spec;
    spec.program = program;
    spec.argv = std::move(argv);
    return spec;
}

ChildSpec batch_file_child(const std::string& file, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"sh", resolve_path(file)};
    argv.insert(argv.end(), args.begin(), args.end());
    return program_child("/bin/sh", std::move(argv));
}

void withhold_from_children(int in_fd, int out_fd)
{
    withheld_fds[0] = in_fd;
    withheld_fds[1] = out_fd;
}

std::optional<Child> Child::spawn(const ChildSpec& spec)
{
    Prepared p;
    p.program = resolve_path(spec.program);
    p.cwd = spec.cwd.empty() ? std::string() : resolve_path(spec.cwd);
    p.terminal = spec.terminal;
    p.argv_texts = spec.argv;
    p.env_texts = merged_environment(spec.environment);
    p.argv = c_strings(p.argv_texts);
    p.envp = c_strings(p.env_texts);
    int failed[2];
    if (::pipe2(failed, O_CLOEXEC) != 0)
        return std::nullopt;
    p.failed_fd = failed[1];
    p.null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = p.null_fd < 0 ? -1 : ::fork();
    if (pid == 0)
        become_child(p);
    if (p.null_fd >= 0)
        ::close(p.null_fd);
    ::close(failed[1]);
    // Once the child has become its program, its process group is set up as well.
    bool started = pid > 0 && became_program(failed[0]);
    ::close(failed[0]);
    if (pid > 0 && !started) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (!started)
        return std::nullopt;
    int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    return Child(pid, pidfd);
}

Child::Child(int pid, int ready_fd) : pid_(pid), ready_fd_(ready_fd) {}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_), ready_fd_(other.ready_fd_), reaped_(other.reaped_),
      ended_by_door_(other.ended_by_door_), status_(other.status_)
{
    other.pid_ = -1;
    other.ready_fd_ = -1;
}

Child::~Child()
{
    if (pid_ > 0 && !reaped_)
        end(SIGKILL);
    if (ready_fd_ >= 0)
        ::close(ready_fd_);
}

bool Child::ended()
{
    if (reaped_)
        return true;
    pid_t got = ::waitpid(pid_, &status_, WNOHANG);
    if (got < 0 && errno == ECHILD)
        status_ = LOST;
    reaped_ = got == pid_ || (got < 0 && errno == ECHILD);
    return reaped_;
}

void Child::end(int sig)
{
    ended_by_door_ = true;
    if (ended())
        return;
    ::kill(-pid_, sig);
    ::kill(pid_, sig);
    for (int waited = 0; waited < END_GRACE_MS && !ended(); waited += END_STEP_MS) {
        pollfd p{ready_fd_, POLLIN, 0};
        ::poll(&p, ready_fd_ >= 0 ? 1 : 0, END_STEP_MS);
    }
    if (!ended()) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }
    wait();
}

int Child::wait()
{
    while (!reaped_) {
        pid_t got = ::waitpid(pid_, &status_, 0);
        if (got < 0 && errno != EINTR)
            status_ = LOST;
        reaped_ = got == pid_ || (got < 0 && errno != EINTR);
    }
    return status_code();
}

int Child::status_code() const
{
    return ended_by_door_ || !WIFEXITED(status_) ? -1 : WEXITSTATUS(status_);
}

int run_child(const ChildSpec& spec)
{
    std::optional<Child> child = Child::spawn(spec);
    if (!child)
        return -1;
    int64_t deadline = spec.limits.deadline;
    for (;;) {
        if (child->ended())
            return child->wait();
        int64_t now = clock().now();
        if (hangup_signalled() || (deadline != 0 && now >= deadline)) {
            child->end(SIGTERM);
            return child->wait();
        }
        // Sleep until the child ends or a signal comes, or the deadline; when nothing can
        // wake the wait, look again every little while.
        pollfd p[2] = {{child->ready_fd(), POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}};
        int wait_ms = deadline != 0 ? int(std::min<int64_t>(deadline - now, 3600) * 1000) : -1;
        if (p[0].fd < 0 && p[1].fd < 0)
            wait_ms = LOOK_AGAIN_MS;
        ::poll(p, 2, wait_ms);
        drain_signal_wake();
    }
}

}  // namespace kestrova::platform
