// The member actions on in-memory devices, in a directory of their own: the current
// directory, a temporary directory inside it (the work directory) and a home directory for
// the log. Child programs are recorded instead of run (FakeChildPrograms); a test says what
// each one does.
#pragma once

#include "records/archive_kinds.h"
#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/port.h"
#include "kit/terminal.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/fakes.h"
#include "viewer/listing.h"
#include "viewer/member_actions.h"
#include "viewer/readers/member.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrova::testing {

namespace fs = std::filesystem;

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

// A member as a catalogue reader hands it on: the name stored as given, shown and listed as
// the format letters it.
inline Member member_named(const std::string& stored, NameCase shown, NameCase listed = NameCase::lower,
                           int64_t size = 100)
{
    Member m;
    set_member_names(m, {reinterpret_cast<const uint8_t*>(stored.data()), stored.size()}, shown, listed);
    m.size = size;
    m.packed_size = size;
    return m;
}

// The door's end as the tests see it. The hook runs where the door's exit would end the
// process: every cleanup of the door's end has run, and nothing has unwound yet. What the
// watched work directory holds at that moment is noted, then the end is thrown.
struct DoorEndWatch {
    static inline std::string dir;
    static inline bool ended = false;
    static inline std::vector<std::string> entries_at_end;
};

inline void note_work_dir_and_end(int code)
{
    DoorEndWatch::ended = true;
    DoorEndWatch::entries_at_end = DoorEndWatch::dir.empty() ? std::vector<std::string>{} : entries(DoorEndWatch::dir);
    throw_door_ended(code);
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
        DoorEndWatch::dir = temp_dir;
        DoorEndWatch::ended = false;
        DoorEndWatch::entries_at_end.clear();
        platform::set_exit_hook(note_work_dir_and_end);
        set_child_programs(&programs);
        ::unsetenv("KESTRDSZ");
    }
    void TearDown() override
    {
        set_child_programs(nullptr);
        com_close();
        platform::set_clock(nullptr);
        platform::set_exit_hook(nullptr);
        DoorEndWatch::dir.clear();
        ::unsetenv("KESTRDSZ");
        fs::current_path(old_dir);
        fs::remove_all(root);
    }

    // The catalogue of an archive of kind code whose members store these names, shown in
    // the letter case its reader gives them (ZIP names in lower case, the others
    // capitalised) unless shown says otherwise. The record's code is the kind's, as after
    // the archive was opened.
    void set_catalogue(int8_t code, const std::vector<std::string>& stored_names,
                       std::optional<NameCase> shown = std::nullopt)
    {
        g_session.extractor = code;
        catalogue = Catalogue{};
        catalogue.kind = archive_kind(code);
        ASSERT_NE(catalogue.kind, nullptr) << int(code);
        NameCase face = shown.value_or(catalogue.kind->format == ArchiveFormat::zip ? NameCase::lower
                                                                                     : NameCase::capitalised);
        for (const std::string& name : stored_names)
            catalogue.members.push_back(member_named(name, face));
    }

    // What the caller got, with what the door has still to send at its next wait.
    std::string sent()
    {
        term_flush();
        return port.take_sent();
    }
    std::string log_text() { return read_file(home_dir + "KESTROVA.LOG"); }

    // The caller answers each prompt when the door waits at it: the first answer once the
    // door's output ends with the first prompt, and so on.
    void caller_answers(std::vector<std::pair<std::string, std::string>> steps)
    {
        console.on_idle = [this, steps, next = size_t(0), last = std::string::npos]() mutable {
            const std::string& out = port.sent;
            if (next < steps.size() && out.size() != last && out.size() >= steps[next].first.size() &&
                out.compare(out.size() - steps[next].first.size(), std::string::npos, steps[next].first) == 0) {
                port.type(steps[next].second);
                last = out.size();
                ++next;
            }
        };
    }

    // An extractor that writes content under the member's file name into the directory it
    // was given (its current directory for ZOO), as the adapters do.
    void extract_as(const std::string& content)
    {
        programs.on_run = [content](const ProgramCall& c) {
            std::string target = extraction_target(c);
            if (!target.empty())
                write_file(target, content);
            return 0;
        };
    }

    // Where an extraction call puts its member: the file name of the member it was handed,
    // in the directory it was told; empty for other programs.
    static std::string extraction_target(const ProgramCall& c)
    {
        const std::vector<std::string>& a = c.argv;
        auto base = [](const std::string& m) {
            size_t slash = m.find_last_of("/\\");
            return slash == std::string::npos ? m : m.substr(slash + 1);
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
            return c.child.cwd + base(a[3]);
        return "";
    }

    // A file a program was handed, found as the adapters find it: relative to the directory
    // it runs in, each component without regard to letter case.
    static std::string as_found_by(const ProgramCall& c, const std::string& path)
    {
        return platform::resolve_path(path[0] == '/' || c.child.cwd.empty() ? path : c.child.cwd + path);
    }

    fs::path root;
    fs::path old_dir;
    std::string temp_dir;
    std::string home_dir;
    Catalogue catalogue;
    FakePort port;
    FakeConsole console;
    platform::ScreenModel screen;
    platform::ManualClock clock{1000};
    FakeChildPrograms programs{&screen};
};

}  // namespace kestrova::testing
