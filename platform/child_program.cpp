#include "platform/child_program.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

extern char** environ;

namespace kestrova::platform {

namespace {

constexpr int END_STEP_MS = 10;         // how often a child told to end is looked at
constexpr int EXEC_FAILED = 127;        // the status of a child that could not become its program
constexpr int KEEPER_ANSWER_MS = 1000;  // a keeper that has not answered this long after the grace is killed
constexpr int FALLBACK_MAX_FD = 1024;   // without close_range, the descriptors closed one by one
constexpr int ORPHANS_MS = 2000;        // how long the keeper goes on ending what its child left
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
    ChildLimits limits;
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

// A limit for the child, within what the door may grant.
void set_limit(int resource, uint64_t value, uint64_t hard_above)
{
    rlimit r;
    if (value == 0 || ::getrlimit(resource, &r) != 0)
        return;
    rlim_t soft = rlim_t(value);
    rlim_t hard = rlim_t(value + hard_above);
    if (r.rlim_max != RLIM_INFINITY) {
        soft = std::min(soft, r.rlim_max);
        hard = std::min(hard, r.rlim_max);
    }
    r.rlim_cur = soft;
    r.rlim_max = hard;
    ::setrlimit(resource, &r);
}

// The kernel's own call: an ignored signal stays ignored across exec, whatever its number.
void reset_signal_to_default(int sig)
{
    struct KernelSigaction {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        std::uint64_t mask;
    } dfl{SIG_DFL, 0, nullptr, 0};
    ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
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
    // The signals as a new program has them: every one at its default, also the two the C
    // library keeps for itself (its sigaction refuses them), which whoever started the door
    // may have left ignored and an exec would pass on.
    for (int s = 1; s < NSIG; ++s)
        reset_signal_to_default(s);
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

    set_limit(RLIMIT_FSIZE, p.limits.file_bytes, 0);
    // Past the soft limit SIGXCPU, a second later SIGKILL.
    set_limit(RLIMIT_CPU, uint64_t(std::max<int64_t>(p.limits.cpu_seconds, 0)), 1);

    if (p.cwd.empty() || ::chdir(p.cwd.c_str()) == 0)
        ::execve(p.program.c_str(), p.argv.data(), p.envp.data());
    int error = errno;
    [[maybe_unused]] ssize_t n = ::write(p.failed_fd, &error, sizeof error);
    ::_exit(EXEC_FAILED);
}

void close_all_but(int keep_fd)
{
    if (::close_range(0, unsigned(keep_fd) - 1, 0) == 0 && ::close_range(unsigned(keep_fd) + 1, ~0U, 0) == 0)
        return;
    for (int fd = 0; fd < FALLBACK_MAX_FD; ++fd)
        if (fd != keep_fd)
            ::close(fd);
}

// The keeper's wait: until the child ends, ending its group when the door asks (a signal
// number on the channel) or is gone (the channel closed). The child's wait status.
int watch(pid_t pid, int channel)
{
    int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    bool door_here = true;
    bool ending = false;
    int64_t kill_at = 0;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            // Whatever it left in its group goes with it; it is reaped only after, so that
            // its process group cannot be another's meanwhile.
            ::kill(-pid, SIGKILL);
            int status = LOST;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return status;
        }
        int timeout = ending && kill_at != INT64_MAX ? int(std::max<int64_t>(0, kill_at - monotonic_ms())) : -1;
        if (pidfd < 0)
            timeout = timeout < 0 ? END_STEP_MS : std::min(timeout, END_STEP_MS);
        pollfd p[2] = {{door_here ? channel : -1, POLLIN, 0}, {pidfd, POLLIN, 0}};
        ::poll(p, 2, timeout);
        if (p[0].revents != 0) {
            uint8_t sig = 0;
            ssize_t n = ::read(channel, &sig, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                door_here = false;   // however the door ended, its child ends as at a hang-up
                sig = SIGHUP;
            }
            if (!ending) {
                ::kill(-pid, sig);
                ::kill(pid, sig);
                ending = true;
                kill_at = monotonic_ms() + Child::END_GRACE_MS;
            }
        }
        if (ending && monotonic_ms() >= kill_at) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            kill_at = INT64_MAX;   // its end follows at once
        }
    }
}

// The keeper's own children: those its child left behind when it ended, which came to the
// keeper as their subreaper, a new session of their own included.
std::vector<pid_t> own_children()
{
    std::vector<pid_t> children;
    int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return children;
    char text[4096];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    pid_t pid = 0;
    for (ssize_t i = 0; i < std::max<ssize_t>(n, 0); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            pid = pid * 10 + (text[i] - '0');
        } else {
            if (pid > 0)
                children.push_back(pid);
            pid = 0;
        }
    }
    if (pid > 0)
        children.push_back(pid);
    return children;
}

// After the child: nothing it started outlives it, whether it stayed in the child's process
// group (killed with it) or left it for a session of its own, once its parent has gone.
void end_what_was_left(pid_t group)
{
    int64_t give_up = monotonic_ms() + ORPHANS_MS;
    for (;;) {
        std::vector<pid_t> left = own_children();
        for (pid_t pid : left)
            ::kill(pid, SIGKILL);
        bool reaped = false;
        while (::waitpid(-1, nullptr, WNOHANG) > 0)
            reaped = true;
        // Members of the group still dying may yet hand the keeper children of theirs.
        bool group_left = ::kill(-group, 0) == 0;
        if ((left.empty() && !reaped && !group_left) || monotonic_ms() >= give_up)
            return;
        if (!reaped)
            ::usleep(1000);
    }
}

// The keeper: a copy of the door that starts the child as its own child and does nothing
// but wait for it (see Child).
[[noreturn]] void keep(const Prepared& p, int channel)
{
    // Out of the door's process group, and deaf to the signals meant for the door: the door
    // tells it what to do, or its silence does.
    ::setpgid(0, 0);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        ::sigaction(s, s == SIGCHLD ? &dfl : &ign, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // What the child starts and leaves comes to the keeper when its parent ends.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t keeper = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != keeper)
            ::_exit(EXEC_FAILED);
        become_child(p);
    }
    if (pid < 0) {
        int error = errno;
        [[maybe_unused]] ssize_t n = ::write(p.failed_fd, &error, sizeof error);
        ::_exit(0);
    }
    // Nothing of the door's stays open here: the caller's line goes when the door lets it
    // go, and the door learns of the child's start from the child alone.
    close_all_but(channel);
    int status = watch(pid, channel);
    end_what_was_left(pid);
    ::send(channel, &status, sizeof status, MSG_NOSIGNAL);
    ::_exit(0);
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

ChildPlan program_child(const std::string& program, std::vector<std::string> argv)
{
    ChildPlan plan;
    plan.program = program;
    plan.argv = std::move(argv);
    return plan;
}

ChildPlan batch_file_child(const std::string& file, const std::vector<std::string>& args)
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

std::optional<Child> Child::spawn(const ChildPlan& plan)
{
    Prepared p;
    p.program = resolve_path(plan.program);
    p.cwd = plan.cwd.empty() ? std::string() : resolve_path(plan.cwd);
    p.terminal = plan.terminal;
    p.argv_texts = plan.argv;
    p.env_texts = merged_environment(plan.environment);
    p.argv = c_strings(p.argv_texts);
    p.envp = c_strings(p.env_texts);
    p.limits = plan.limits;
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return std::nullopt;
    int failed[2] = {-1, -1};
    p.null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t keeper = p.null_fd < 0 || ::pipe2(failed, O_CLOEXEC) != 0 ? -1 : ::fork();
    if (keeper == 0) {
        ::close(channel[0]);
        p.failed_fd = failed[1];
        keep(p, channel[1]);
    }
    for (int fd : {p.null_fd, failed[1], channel[1]})
        if (fd >= 0)
            ::close(fd);
    // Once the child has become its program, its process group is set up as well.
    bool started = keeper > 0 && became_program(failed[0]);
    if (failed[0] >= 0)
        ::close(failed[0]);
    if (started)
        return Child(keeper, channel[0]);
    ::close(channel[0]);
    if (keeper > 0) {
        while (::waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return std::nullopt;
}

Child::Child(int keeper, int channel) : keeper_(keeper), channel_(channel) {}

Child::Child(Child&& other) noexcept
    : keeper_(other.keeper_), channel_(other.channel_), reaped_(other.reaped_), ended_by_door_(other.ended_by_door_),
      status_(other.status_)
{
    other.keeper_ = -1;
    other.channel_ = -1;
}

Child::~Child()
{
    if (keeper_ > 0 && !reaped_)
        end(SIGKILL);
    if (channel_ >= 0)
        ::close(channel_);
}

bool Child::ended()
{
    if (!reaped_) {
        pollfd p{channel_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0)
            collect();
    }
    return reaped_;
}

void Child::end(int sig)
{
    ended_by_door_ = true;
    if (ended())
        return;
    uint8_t sig_byte = uint8_t(sig);
    ::send(channel_, &sig_byte, 1, MSG_NOSIGNAL);
    // The keeper kills the group after the grace time; should it fail to answer, killing it
    // kills the child, which dies with its keeper.
    pollfd p{channel_, POLLIN, 0};
    int waited = 0;
    while (waited < END_GRACE_MS + KEEPER_ANSWER_MS && ::poll(&p, 1, END_STEP_MS) == 0)
        waited += END_STEP_MS;
    if (waited >= END_GRACE_MS + KEEPER_ANSWER_MS)
        ::kill(keeper_, SIGKILL);
    collect();
}

int Child::wait()
{
    collect();
    return status_code();
}

void Child::collect()
{
    if (reaped_)
        return;
    int status = 0;
    size_t got = 0;
    while (got < sizeof status) {
        ssize_t n = ::read(channel_, reinterpret_cast<char*>(&status) + got, sizeof status - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    status_ = got == sizeof status ? status : LOST;
    while (::waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

int Child::status_code() const
{
    return ended_by_door_ || !WIFEXITED(status_) ? -1 : WEXITSTATUS(status_);
}

int run_child(const ChildPlan& plan)
{
    std::optional<Child> child = Child::spawn(plan);
    if (!child)
        return -1;
    int64_t deadline = plan.limits.deadline;
    for (;;) {
        if (child->ended())
            return child->wait();
        int64_t now = clock().now();
        if (hangup_signalled() || (deadline != 0 && now >= deadline)) {
            child->end(SIGTERM);
            return child->wait();
        }
        // Sleep until the child ends or a signal comes, or the deadline.
        pollfd p[2] = {{child->ready_fd(), POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}};
        int wait_ms = deadline != 0 ? int(std::min<int64_t>(deadline - now, 3600) * 1000) : -1;
        ::poll(p, 2, wait_ms);
        drain_signal_wake();
    }
}

}  // namespace kestrova::platform
