// The front end's start-up: defaults, KESTROVA.CFG and the command line into g_session.
#pragma once

#include "front_end/drop_file.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrova {

constexpr const char* VERSION_TEXT = "3.4";
constexpr const char* BUILD_DATE_TEXT = "Sep 26 1989";

enum class StartKind {
    Fresh,    // go on with the options file, the caller import and the first screen
    Resume,   // the viewer handed back, or a KESTROVA.DAT was left behind
    Exit,     // a plain exit with exit_code, its message already printed
};

// The drop file named by -f, found and read at start-up, taken in after the options file.
struct DropImport {
    DropFileKind kind = DropFileKind::door32;
    std::string path;
    CallerData caller;
};

struct StartResult {
    StartResult() = default;
    StartResult(StartKind k, int code) : kind(k), exit_code(code) {}
    StartKind kind = StartKind::Exit;
    int exit_code = 0;
    // For a fresh start:
    std::optional<DropImport> drop;
    bool ansi_chosen = false;   // an -a or -m option: the drop file's ANSI choice gives way
    std::string port_word;      // the last port word of the command line, lower case
};

// words are the command line after the program's name; own_path is the running program.
// Prints to the local console only: the port is not open yet.
StartResult front_end_startup(const std::vector<std::string>& words, const std::string& own_path);

void set_builtin_defaults(int arg_count);
void show_syntax();

}  // namespace kestrova
