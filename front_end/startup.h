// The front end's start-up: defaults, KESTROVA.CFG and the command line into g_session.
#pragma once

#include "front_end/drop_file.h"
#include "kit/charset.h"
#include "records/version.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrova {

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
    std::optional<Charset> charset;   // -k0 or -k1; none: the caller's terminal is asked
    // A fresh start found a KESTROVA.DAT that a call which was ended from outside left
    // behind, and removed it.
    bool removed_left_over_record = false;
};

// words are the command line after the program's name; own_path is the running program.
// Prints to the local console only: the port is not open yet.
StartResult front_end_startup(const std::vector<std::string>& words, const std::string& own_path);

// The directory of the running program, with its trailing '/'; empty when the path has none.
// The front end and the viewer lie side by side there.
std::string programs_dir(const std::string& own_path);

// The home directory, where KESTROVA.CFG, kestrova.cnf, KESTROVA.USR and KESTROVA.LOG are:
// the directory KESTROVA_HOME_DIR names, or else the programs' own.
constexpr const char* HOME_DIR_VARIABLE = "KESTROVA_HOME_DIR";
std::string home_dir_for(const std::string& programs);

void set_builtin_defaults(int arg_count);
void show_syntax();

// The work directory as the door will use it (temp_dir, or the current directory, with a
// trailing separator) must exist and fit the record. Exit with its message when it does
// not; Fresh otherwise. Run once every source of settings has been applied.
StartResult check_work_dir();

// Remove what a call that was ended from outside left behind, in the work directory, the
// current directory and the home directory: the adapters' private directories
// (.kestrova.XXXXXX), the temporary archive of marked members (KESTRTMP.*), the batch
// transfer's failure marker (KESTRDSZ.ERR) and the temporary files of writers that are
// gone. Only names of these patterns are touched; a symbolic link among them is removed,
// never followed.
void remove_left_overs();

// The activity log's line for a fresh start that removed a left-over session record.
void log_left_over_record();

}  // namespace kestrova
