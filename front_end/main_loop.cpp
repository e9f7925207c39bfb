#include "front_end/main_loop.h"

#include "front_end/caller_import.h"
#include "front_end/callinfo.h"
#include "front_end/options_file.h"
#include "records/archive_kinds.h"
#include "records/session_record.h"
#include "front_end/startup.h"
#include "kit/caller_terminal.h"
#include "kit/devices.h"
#include "kit/door_exit.h"
#include "kit/input.h"
#include "records/letter_case.h"
#include "kit/port.h"
#include "kit/status_line.h"
#include "kit/terminal.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace kestrova {

namespace {

constexpr int ARCHIVE_NAME_CHARS = 48;

// The work directory always ends with a separator once the status lines are drawn.
void settle_temp_dir()
{
    std::string dir = g_session.temp_dir;
    if (dir.empty())
        dir = platform::current_dir_text();
    if (dir.back() != '/' && dir.back() != '\\')
        dir += '/';
    if (!set_text_field(g_session.temp_dir, PATH_FIELD, dir.c_str())) {
        term_puts(("Cannot access " + dir + "\n").c_str(), 7);
        door_exit(EXIT_ERROR);
    }
}

// The labels and the front end's values; the viewer fills in the rest.
void draw_status_lines()
{
    status_clear();
    char port[16];
    std::snprintf(port, sizeof port, "Com%d", g_session.com_port);
    status_set({{StatusField::version, VERSION_TEXT},
                {StatusField::port, port},
                {StatusField::mode, g_session.local_mode == 1 ? "Local " : "Remote"},
                {StatusField::video, g_session.ansi_mode == 1 ? "Ansi" : "Mono"}});
    settle_temp_dir();
    status_set({{StatusField::file, g_session.view_name[0] != '\0' ? g_session.view_name : "*"},
                {StatusField::temp_dir, g_session.temp_dir}});
}

void ask_for_ansi()
{
    if (g_session.ansi_mode == 0) {
        com_flush();
        term_puts("Would you like ANSI Color? ", 3);
        char answer[2];
        term_gets(answer, 1);
        term_newline();
        if (answer[0] == 'y' || answer[0] == 'Y')
            g_session.ansi_mode = 1;
    } else if (g_session.ansi_mode == 2) {
        g_session.ansi_mode = 0;
    }
}

[[noreturn]] void end_of_door()
{
    if (platform::file_exists(CALLINFO_FILE))
        platform::remove_file(CALLINFO_FILE);
    door_exit(EXIT_NORMAL);
}

// A record of all its bytes; a short, empty or unreadable one is no record.
bool whole_record_there()
{
    auto bytes = platform::read_file_prefix(SESSION_FILE, SESSION_FILE_SIZE);
    return bytes && bytes->size() == SESSION_FILE_SIZE;
}

void resume_path()
{
    if (!whole_record_there() || !session_read()) {
        platform::remove_file(SESSION_FILE);
        console_print("Cannot access KESTROVA.DAT\n");
        g_session.local_mode = 1;   // the port was never opened
        door_exit(EXIT_ERROR);
    }
    platform::remove_file(SESSION_FILE);
    if (g_session.local_mode == 0)
        com_open(g_session.com_port, 0);
    if (g_session.time_limit <= 0)
        g_session.keep_going = 0;
}

// The archive's name: typed by the caller, or the one of the command line.
std::string next_archive_name(bool& typed)
{
    typed = g_session.view_name[0] == '*' || g_session.arg_count < 2;
    if (typed) {
        term_prompt("Enter filename to View, [Return] to quit? ", 14);
        char typed[ARCHIVE_NAME_CHARS + 1];
        term_gets(typed, ARCHIVE_NAME_CHARS);
        term_newline();
        if (typed[0] == '\0')
            door_exit(EXIT_NORMAL);   // CALLINFO.BBS stays on this way out
        return to_lower_ascii(typed);
    }
    g_session.keep_going = 0;
    return g_session.view_name;
}

// What the viewer says of an archive that is not there, for a name that is not looked up.
void answer_not_available(const std::string& name)
{
    std::string shown = name;
    if (shown.find('.') == std::string::npos)
        shown += default_extension(g_session.extractor);
    size_t cut = shown.find_last_of("/\\");
    if (cut != std::string::npos)
        shown = shown.substr(cut + 1);
    name_capitalize(shown.data());
    term_prompt(("\nPerforming Zembrak on [" + shown + "]\n\n").c_str(), 14);
    term_puts("That file is not available!\n", 4);
}

[[noreturn]] void archive_loop()
{
    for (;;) {
        if (g_session.keep_going == 0)
            end_of_door();
        bool typed = false;
        std::string name = next_archive_name(typed);
        // A typed name that leaves the file area is looked up nowhere.
        bool outside = typed && names_a_place_outside(name);
        if (g_session.use_cnf == 1) {
            term_puts("Scanning directories ...", 14);
            if (!name.empty() && name[0] == '*') {
                name = g_session.view_name;
                g_session.keep_going = 1;
            }
            if (!outside)
                archive_search(name);
        }
        status_set({{StatusField::file, name}, {StatusField::temp_dir, g_session.temp_dir}});
        if (outside) {
            // The answer is the one a missing file gets.
            answer_not_available(name);
            continue;
        }
        if (!session_write()) {
            term_puts("Cannot access ", 7);
            term_puts(SESSION_FILE, 7);
            term_newline();
            door_exit(EXIT_ERROR);
        }
        if (g_session.local_mode == 0)
            com_close();
        std::string viewer = programs_dir(platform::own_path()) + VIEWER_PROGRAM;
        kit_prepare_exec();
        platform::exec_replace(viewer, {viewer, name});
        // The exec failed: carry on from the record just written, without a message.
        kit_start();
        resume_path();
    }
}

}  // namespace

bool names_a_place_outside(const std::string& typed)
{
    if (typed.find_first_of("/\\") != std::string::npos)
        return true;
    if (typed.size() >= 2 && typed[1] == ':' && std::isalpha(static_cast<unsigned char>(typed[0])))
        return true;
    return typed == "..";
}

void run_fresh(const StartResult& start)
{
    if (g_session.use_cnf == 1)
        options_file_read();
    caller_import(start);
    if (StartResult work = check_work_dir(); work.kind == StartKind::Exit)
        platform::exit_process(work.exit_code);
    remove_left_overs();
    if (start.removed_left_over_record)
        log_left_over_record();
    kit_start();
    if (g_session.local_mode == 0 && com_carrier() == 0) {
        console_print("No Carrier\n");
        kit_prepare_exit();
        platform::exit_process(EXIT_CARRIER_LOST);
    }
    scr_clear(14);
    scr_gotoxy(1, 1);
    if (g_session.local_mode == 0)
        com_open(g_session.com_port, 0);
    // The banner is coloured only for a caller already set to ANSI colour.
    term_puts((std::string("Kestrova v") + VERSION_TEXT + BANNER_TAIL).c_str(), g_session.ansi_mode == 1 ? 15 : 0);
    ask_for_ansi();
    learn_caller_terminal(start.charset);
    term_color(14);
    draw_status_lines();
    com_flush();
    g_session.keep_going = 1;
    if (g_session.ansi_mode == 1 && platform::file_exists("KESTROVA.SCR"))
        show_text_file("KESTROVA.SCR");
    else if (platform::file_exists("KESTROVA.BBS"))
        show_text_file("KESTROVA.BBS");
    archive_loop();
}

void run_resumed()
{
    kit_start();
    resume_path();
    archive_loop();
}

}  // namespace kestrova
