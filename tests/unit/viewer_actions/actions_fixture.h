// The member actions on in-memory devices, in a directory of their own: the current
// directory (where ZOO extracts), a temporary directory inside it and a home directory for
// the log. Child programs are recorded instead of run; a test says what each one does.
#pragma once

#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/port.h"
#include "kit/terminal.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/fakes.h"
#include "viewer/member.h"
#include "viewer/readers/catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kestrova::testing {

namespace fs = std::filesystem;

// One start of a child program, with the local screen as it was while the program ran.
struct ProgramCall {
    std::string path;
    std::vector<std::string> argv;   // for a batch file: the arguments after the file
    bool batch = false;
    std::vector<std::string> screen_rows;   // rows 1 to 25
};

class FakePrograms : public ChildPrograms {
public:
    explicit FakePrograms(platform::ScreenModel& screen) : screen_(screen) {}

    std::optional<std::string> find(const std::string& name) override
    {
        looked_up.push_back(name);
        if (missing.count(name) != 0)
            return std::nullopt;
        return "/programs/" + name;
    }
    int run(const std::string& path, const std::vector<std::string>& argv) override
    {
        return record(ProgramCall{path, argv, false, rows()});
    }
    int run_batch(const std::string& file, const std::vector<std::string>& args) override
    {
        return record(ProgramCall{file, args, true, rows()});
    }

    // What a program does; its result is the exit status.
    std::function<int(const ProgramCall&)> on_run;
    std::set<std::string> missing;
    std::vector<std::string> looked_up;
    std::vector<ProgramCall> calls;

private:
    int record(ProgramCall call)
    {
        calls.push_back(call);
        return on_run ? on_run(calls.back()) : 0;
    }
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        for (int r = 1; r <= platform::SCREEN_ROWS; ++r)
            out.push_back(screen_.row_text(r));
        return out;
    }
    platform::ScreenModel& screen_;
};

inline std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// The names of the entries of a directory, sorted.
inline std::vector<std::string> entries(const fs::path& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class ActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kvaXXXXXX";
        root = ::mkdtemp(pattern);
        old_dir = fs::current_path();
        fs::current_path(root);
        fs::create_directory(root / "tmp");
        fs::create_directory(root / "home");
        temp_dir = (root / "tmp").string() + "/";
        home_dir = (root / "home").string() + "/";

        g_session = SessionRecord{};
        g_session.local_mode = 0;
        g_session.com_port = 1;
        g_session.ansi_mode = 0;
        g_session.log_calls = 1;
        g_session.time_limit = 60;
        g_session.baud_code = 8;
        std::strcpy(g_session.temp_dir, temp_dir.c_str());
        std::strcpy(g_session.home_dir, home_dir.c_str());
        kit_use(&port, &console, &screen);
        com_open(1, 0);
        platform::set_clock(&clock);
        platform::set_exit_hook(throw_door_ended);
        set_child_programs(&programs);
        ::unsetenv("KESTRDSZ");
    }
    void TearDown() override
    {
        set_child_programs(nullptr);
        com_close();
        platform::set_clock(nullptr);
        platform::set_exit_hook(nullptr);
        catalogue_release();
        ::unsetenv("KESTRDSZ");
        fs::current_path(old_dir);
        fs::remove_all(root);
    }

    void set_catalogue(const std::vector<std::string>& names)
    {
        catalogue_release();
        int slot = 0;
        for (const std::string& name : names) {
            ArchiveEntry* e = catalogue_new_entry(slot++);
            std::snprintf(e->name, sizeof e->name, "%s", name.c_str());
            e->size = 100;
        }
        member_count = uint8_t(names.size());
    }

    std::string sent() { return port.take_sent(); }
    std::string log_text() { return read_file(home_dir + "KESTROVA.LOG"); }

    // An extractor that writes content under the member's file name into the directory it
    // was given (the current one for ZOO), as the adapters do.
    void extract_as(const std::string& content)
    {
        programs.on_run = [this, content](const ProgramCall& c) {
            std::string target = extraction_target(c);
            if (!target.empty())
                write_file(target, content);
            return 0;
        };
    }

    // Where an extraction call puts its member; empty for other programs.
    static std::string extraction_target(const ProgramCall& c)
    {
        const std::vector<std::string>& a = c.argv;
        auto base = [](std::string m) {
            size_t slash = m.find_last_of("/\\");
            m = slash == std::string::npos ? m : m.substr(slash + 1);
            if (!m.empty() && m[0] == '?')
                m[0] = '-';
            return m;
        };
        if ((a[0] == "pkxarc" || a[0] == "pkunpak") && a.size() == 4)
            return a[2] + base(a[3]);
        if ((a[0] == "pkunzip" || a[0] == "lharc") && a.size() == 5 && a[1] != "m")
            return a[3] + base(a[4]);
        if ((a[0] == "pak" || a[0] == "arc") && a[1] == "e") {
            size_t slash = a[3].find_last_of('/');
            return a[3].substr(0, slash + 1) + base(a[3].substr(slash + 1));
        }
        if (a[0] == "zoo" && a[1] == "-e")
            return base(a[3]);
        return "";
    }

    fs::path root;
    fs::path old_dir;
    std::string temp_dir;
    std::string home_dir;
    FakePort port;
    FakeConsole console;
    platform::ScreenModel screen;
    platform::ManualClock clock{1000};
    FakePrograms programs{screen};
};

}  // namespace kestrova::testing
