// The front end's start-up: defaults, KESTROVA.CFG and the command line into g_session.
#pragma once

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

struct StartResult {
    StartKind kind = StartKind::Exit;
    int exit_code = 0;
};

// words are the command line after the program's name; own_path is the running program.
// Prints to the local console only: the port is not open yet.
StartResult front_end_startup(const std::vector<std::string>& words, const std::string& own_path);

void set_builtin_defaults(int arg_count);
void show_syntax();

}  // namespace kestrova
