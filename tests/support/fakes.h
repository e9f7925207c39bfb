// In-memory stand-ins for the port, the console and the child programs, so tests see every
// byte the caller and the operator would get, type keys on either side, and say what each
// child program does without starting one.
#pragma once

#include "kit/devices.h"
#include "platform/child_program.h"
#include "platform/console.h"
#include "platform/port.h"

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::testing {

// The end of the program, as tests see it: platform::set_exit_hook(throw_door_ended)
// turns every exit into this exception.
struct DoorEnded {
    int code;
};

inline void throw_door_ended(int code) { throw DoorEnded{code}; }

class FakePort : public platform::Port {
public:
    bool open(int port_number) override { is_open = true; opened = port_number; return true; }
    size_t read_waiting(uint8_t* buf, size_t max) override
    {
        size_t n = 0;
        while (n < max && !input.empty()) {
            buf[n++] = uint8_t(input.front());
            input.pop_front();
        }
        return n;
    }
    bool write(std::span<const uint8_t> bytes) override
    {
        sent.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        ++writes;
        if (on_write)
            on_write(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return has_carrier;
    }
    void set_write_limits(const platform::WriteLimits& l) override { limits = l; }
    void discard_input() override { input.clear(); }
    void unread(std::span<const uint8_t> keys) override { handed_back.insert(0, reinterpret_cast<const char*>(keys.data()), keys.size()); }
    void close() override { is_open = false; ++closes; }
    int carrier(int) override
    {
        // A line that says the caller has gone only once asked, as a pty's hang-up does.
        if (carrier_lost_at_ask != 0 && ++carrier_asks >= carrier_lost_at_ask)
            has_carrier = false;
        return has_carrier ? 1 : 0;
    }
    int wait_fd() const override { return -1; }
    std::optional<platform::TerminalSize> terminal_size() const override { return size; }

    void type(const std::string& keys) { input.insert(input.end(), keys.begin(), keys.end()); }
    std::string take_sent() { std::string s; s.swap(sent); return s; }

    std::deque<char> input;
    std::string sent;
    bool has_carrier = true;
    std::optional<platform::TerminalSize> size;   // what the line tells of the caller's terminal
    std::function<void(const std::string&)> on_write;   // the caller's side sees each write
    std::string handed_back;                      // keys the kit gave back unused
    platform::WriteLimits limits;                 // those of the last write
    int carrier_lost_at_ask = 0;   // when not 0: the carrier goes at this ask of carrier()
    int carrier_asks = 0;
    bool is_open = false;
    int opened = 0;
    int closes = 0;
    int writes = 0;
};

class FakeConsole : public platform::Console {
public:
    // Every poll that finds nothing runs on_idle (a test may move its clock there); a test
    // that waits for a key nobody will type fails instead of hanging.
    bool key_waiting() override
    {
        if (!keys.empty()) {
            idle_polls = 0;
            return true;
        }
        if (on_idle)
            on_idle();
        if (!keys.empty())
            return true;
        if (++idle_polls > MAX_IDLE_POLLS)
            throw std::runtime_error("waited for a key that never came");
        return false;
    }
    int read_key() override
    {
        if (keys.empty())
            return -1;
        int k = keys.front();
        keys.pop_front();
        return k;
    }
    void write(const uint8_t* bytes, size_t n) override { shown.append(reinterpret_cast<const char*>(bytes), n); }
    bool is_terminal() const override { return false; }
    void wait_for_input(int, int) override {}
    void enter_door_mode() override {}
    void restore() override {}

    void type(const std::string& s) { keys.insert(keys.end(), s.begin(), s.end()); }
    std::string take_shown() { std::string s; s.swap(shown); return s; }

    static constexpr int MAX_IDLE_POLLS = 100000;
    std::deque<int> keys;
    std::string shown;
    std::function<void()> on_idle;
    int idle_polls = 0;
};

// One start of a child program, with the local screen as it was while the program ran.
struct ProgramCall {
    std::string path;                // the program; for a batch file, the file
    std::vector<std::string> argv;   // for a batch file: the arguments after the file
    bool batch = false;
    bool relayed = false;            // behind the transfer relay
    platform::ChildPlan child;       // as the door described it
    std::vector<std::string> screen_rows;   // rows 1 to 25, when a screen is watched
};

// Child programs that are recorded instead of run: every program is found in /programs/
// (except those named in missing), and on_run says what each one does; its result is the
// exit status. A line relays when relaying says so, and the relay reports line_untouched and
// zmodem_closed.
class FakeChildPrograms : public platform::ChildPrograms {
public:
    explicit FakeChildPrograms(platform::ScreenModel* screen = nullptr) : screen_(screen) {}

    std::optional<std::string> find_program(const std::string& name) override
    {
        looked_up.push_back(name);
        if (missing.count(name) != 0)
            return std::nullopt;
        return "/programs/" + name;
    }
    std::optional<std::string> find_batch_file(const std::string& name) override { return find_program(name); }
    int run(const platform::ChildPlan& child) override { return record(child, false); }
    bool relays(platform::Port&) override { return relaying; }
    platform::RelayedRun run_relayed(const platform::ChildPlan& child, platform::Port&, int) override
    {
        int status = record(child, true);
        return platform::RelayedRun{status, line_untouched, zmodem_closed};
    }

    std::function<int(const ProgramCall&)> on_run;
    std::set<std::string> missing;
    std::vector<std::string> looked_up;
    std::vector<ProgramCall> calls;
    bool relaying = false;
    bool line_untouched = false;
    bool zmodem_closed = false;

private:
    int record(const platform::ChildPlan& child, bool relayed)
    {
        ProgramCall call{child.program, child.argv, false, relayed, child, {}};
        // A batch file: /bin/sh FILE ARGS...
        if (child.program == "/bin/sh" && child.argv.size() >= 2) {
            call.batch = true;
            call.path = child.argv[1];
            call.argv.assign(child.argv.begin() + 2, child.argv.end());
        }
        for (int r = 1; screen_ != nullptr && r <= platform::SCREEN_ROWS; ++r)
            call.screen_rows.push_back(screen_->row_text(r));
        calls.push_back(call);
        return on_run ? on_run(calls.back()) : 0;
    }
    platform::ScreenModel* screen_;
};

// The caller answers each More prompt, in turn, with the next of answers, which
// shrinks as they are used: the console's idle polls type them on the port.
inline void answer_more_prompts(FakeConsole& console, FakePort& port, std::string& answers)
{
    console.on_idle = [&port, &answers] {
        const std::string prompt_end = "ontinuous? ";
        const std::string& out = port.sent;
        bool at_prompt = out.size() >= prompt_end.size() &&
                         out.compare(out.size() - prompt_end.size(), prompt_end.size(), prompt_end) == 0;
        if (at_prompt && port.input.empty() && !answers.empty()) {
            port.type(answers.substr(0, 1));
            answers.erase(0, 1);
        }
    };
}

}  // namespace kestrova::testing
