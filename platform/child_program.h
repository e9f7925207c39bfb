// Child programs: the one place where the door starts a program, waits for it and ends it.
// A child is described as plain data (ChildPlan); spawn does everything between fork and
// exec, and Child::end is the one way a child and its process group are ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::platform {

class Port;

// What a child may take. 0 is no limit.
struct ChildLimits {
    int64_t deadline = 0;      // clock second at which it is ended
    uint64_t file_bytes = 0;   // the largest file it may write (RLIMIT_FSIZE)
    int64_t cpu_seconds = 0;   // processor time (RLIMIT_CPU)
};

// A child program as the door starts it. Its standard input is /dev/null, so that no prompt
// of a program can hang the door; its standard output and error are the door's, except where
// they are the caller's line: no child ever holds a descriptor of the caller's line (see
// withhold_from_children), and /dev/null stands in for it.
struct ChildPlan {
    std::string program;                    // the file to run
    std::vector<std::string> argv;          // argv[0] included
    std::string cwd;                        // empty: the door's current directory
    std::vector<std::string> environment;   // NAME=value entries put over the door's own
    // The slave of a pty: the child runs in a session of its own with it as its controlling
    // terminal. Empty: in a process group of its own.
    std::string terminal;
    ChildLimits limits;
};

// A program with its argument list (argv[0] included).
ChildPlan program_child(const std::string& program, std::vector<std::string> argv);
// A batch file run by the command interpreter, each argument on its own: /bin/sh FILE ARGS.
ChildPlan batch_file_child(const std::string& file, const std::vector<std::string>& args);

// The descriptors of the caller's line, kept from every child (the line names them once it
// is made): closed in the child, and /dev/null where they are its standard output or error.
void withhold_from_children(int in_fd, int out_fd);

// A child once started. Its exit is seen without blocking (ended) or waited for (wait).
//
// Between the door and each child stands a keeper: a copy of the door made by fork that
// starts the child as its own child and does nothing but wait. It holds one end of a socket
// pair whose other end only the door holds. When the door asks it to end the child (a
// signal number on the socket), or when the door is gone however it ended (the socket reads
// as closed: SIGKILL of the door included), the keeper ends the child's whole process group:
// the signal (SIGHUP for a door that is gone), END_GRACE_MS, SIGKILL. When the child ends
// by itself, whatever it left in its process group is killed with it, and its wait status
// goes to the door. The child dies with its keeper (PR_SET_PDEATHSIG), so that no child,
// grandchild or process group of a call outlives the door by more than the grace time.
class Child {
public:
    // Start the child; nullopt when it could not become its program (no process, no such
    // directory, a program that cannot be run).
    static std::optional<Child> spawn(const ChildPlan& plan);

    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    ~Child();   // a child still running is ended

    // A descriptor that becomes readable when the child ends.
    int ready_fd() const { return channel_; }
    bool ended();
    // End it and everything in its process group: sig, then SIGKILL after END_GRACE_MS.
    // Waits until it is gone.
    void end(int sig);
    // Wait for its end. Its exit status; -1 when it did not end normally, was ended by the
    // door, or its program could not be run.
    int wait();

    // How long a child told to end gets before SIGKILL: long enough for a program to remove
    // its own temporary files, short enough that a caller's hang-up frees the node at once.
    static constexpr int END_GRACE_MS = 1000;

private:
    Child(int keeper, int channel);
    void collect();   // the status from the keeper, and the keeper reaped
    int status_code() const;

    int keeper_ = -1;
    int channel_ = -1;   // to the keeper
    bool reaped_ = false;
    bool ended_by_door_ = false;
    int status_ = 0;
};

// Start the child and wait for it. A hang-up or termination signal that reaches the door
// meanwhile, or its deadline, ends it (Child::end with SIGTERM). Its exit status, or -1
// when it could not be started, did not end normally or was ended.
int run_child(const ChildPlan& plan);

// How a transfer program behind the relay ended.
struct RelayedRun {
    int status = -1;              // as run_child's
    bool line_untouched = false;  // the relay stood between child and line, and no byte passed it
    // The child ended by itself after the whole close of a Zmodem session passed the relay
    // (the sender's ZFIN, the receiver's, and "OO", sent again where the pty lost it): only
    // the rest of that exchange can follow on the line.
    bool zmodem_closed = false;
};

// The child programs as the programs of the door see them: the system's, or a stand-in of
// the tests that starts nothing.
class ChildPrograms {
public:
    virtual ~ChildPrograms() = default;
    // A program by its exact name (case-blind), in the current directory and then along PATH.
    virtual std::optional<std::string> find_program(const std::string& name) = 0;
    // The same for a batch file, which needs no execute permission.
    virtual std::optional<std::string> find_batch_file(const std::string& name) = 0;
    // Start the child and wait for it, as run_child.
    virtual int run(const ChildPlan& child) = 0;
    // Whether a transfer program on this line runs behind the relay (a line that is not a
    // serial device with modem lines).
    virtual bool relays(Port& line) = 0;
    // Run the transfer program behind the relay, on a pty of the door's own relayed to line,
    // which it reaches as port port_number.
    virtual RelayedRun run_relayed(const ChildPlan& child, Port& line, int port_number) = 0;
};

}  // namespace kestrova::platform
