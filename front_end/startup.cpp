#include "front_end/startup.h"

#include "front_end/options_file.h"
#include "records/session_record.h"
#include "kit/activity_log.h"
#include "kit/charset.h"
#include "kit/node_lock.h"
#include "records/letter_case.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "platform/files.h"
#include "platform/lines.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "records/config_record.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kestrova {

namespace {

void console_print(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

StartResult plain_exit(int code) { return StartResult{StartKind::Exit, code}; }

// The line a port word of this command line named (one of the line kinds); none for a
// serial port or local mode.
std::optional<platform::LineChoice> line_named;

// A line word that cannot be used ends the start-up before anything is sent to anyone,
// with one line on standard error.
StartResult refuse_port(const std::string& word, const std::string& problem)
{
    std::string message = "Invalid port " + word + ": " + problem + "\n";
    std::fputs(message.c_str(), stderr);
    return plain_exit(1);
}

StartResult take_line_word(const std::string& word)
{
    std::optional<platform::LineChoice> choice = platform::line_word(word);
    std::string problem = choice ? platform::line_problem(*choice)
                                 : "a port is com1, com2, local, " + platform::line_word_forms();
    if (!problem.empty())
        return refuse_port(word, problem);
    line_named = choice;
    g_session.com_port = 1;
    g_session.local_mode = 0;
    return StartResult{StartKind::Fresh, 0};
}

// The line the last port word named, when the door connects it itself: from here on it is
// the connection's descriptor. A port that cannot be reached is refused as a malformed word is.
StartResult connect_line_named(const std::string& word)
{
    if (!line_named || !platform::line_needs_connecting(*line_named))
        return StartResult{StartKind::Fresh, 0};
    std::string problem;
    line_named = platform::connect_line(*line_named, problem);
    if (!line_named)
        return refuse_port(word, problem);
    return StartResult{StartKind::Fresh, 0};
}

// An error of the command line's drop file: one line on standard error, before anything
// is sent to the caller.
StartResult drop_file_error(const std::string& text)
{
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return plain_exit(1);
}

// A drop file is a few hundred bytes; what lies beyond this is never looked at.
constexpr size_t DROP_FILE_MAX_BYTES = 64 * 1024;

// The choices of the command line that the session record does not hold.
struct WordChoices {
    bool drop_given = false;
    std::string drop_path;   // as typed: a Linux path keeps its letter case
    bool ansi_chosen = false;
    std::optional<Charset> charset;
};

StartResult cannot_access(const std::string& what)
{
    console_print("Cannot access " + what + "\n");
    return plain_exit(1);
}

constexpr const char* SYNTAX_LINES[] = {
    "Kestrova archive [port] [-a#] [-c] [-d] [-e#] [-l] [-p{tpath}] [-t#] [-u] [-w]",
    "  archive  = file to view [default ext = .arc]",
    "  port     = local, com1, com2, stdio, fd#, telnet#  (# = inherited descriptor)",
    "             tcp#, tcptelnet#  (# = a port on this machine to connect to)",
    "  -a#      = ansi: 0 = mono, 1 = ansi, 2 = prompt user",
    "  -c       = read options from configuration file",
    "  -d       = do not allow downloading",
    "  -e#      = extractor:  0-pkxarc,  1-pkunpak, 2-pak, 3-arc,",
    "                         4-pkunzip, 5-zoo,     6-lharc",
    "  -l       = enable activity logging",
    "  -p{tpath}= tpath = d:pathname of temporary directory to extract files to",
    "  -t#      = maximum number of minutes allowed in Kestrova",
    "  -w       = read user information from CALLINFO.BBS",
    "Options order is not important, but archive must come first",
};

// ANSI settings are numbered 0 plain text, 1 ANSI, 2 ask; the start-up numbering is 2, 1, 0.
uint8_t start_ansi_mode(int setting, uint8_t unchanged)
{
    switch (setting) {
    case 0: return 2;
    case 1: return 1;
    case 2: return 0;
    default: return unchanged;
    }
}

// Text a sysop could have typed: the bytes 32 to 126 only.
bool printable_text(const char* text)
{
    for (const char* p = text; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) < 32 || static_cast<unsigned char>(*p) > 126)
            return false;
    return true;
}

StartResult apply_config_file()
{
    std::string path = std::string(g_session.home_dir) + CONFIG_FILE;
    if (!platform::file_exists(path))
        return StartResult{StartKind::Fresh, 0};
    platform::InputFile file(path);
    if (!file.is_open())
        return cannot_access(path);
    ConfigBytes bytes{};
    size_t got = file.read(bytes.data(), bytes.size());
    // An empty file, or one whose work directory is no text, holds no settings of setup's:
    // the start goes on with the defaults, and the sysop is told.
    if (got == 0) {
        console_print("Error in " + path + " (empty): the defaults are used\n");
        return StartResult{StartKind::Fresh, 0};
    }
    if (got < bytes.size()) {
        console_print("Error in " + path + "\n");
        return plain_exit(1);
    }
    ConfigRecord cfg = config_decode(bytes);
    if (!printable_text(cfg.temp_dir)) {
        console_print("Error in " + path + " (not a settings file): the defaults are used\n");
        return StartResult{StartKind::Fresh, 0};
    }
    if (std::optional<std::string> why = why_not_a_saved_setting(bytes)) {
        console_print("Error in " + path + " (" + *why + "): the defaults are used\n");
        return StartResult{StartKind::Fresh, 0};
    }
    // The work directory is never cut silently to the record's 80 characters.
    if (!set_text_field(g_session.temp_dir, PATH_FIELD, cfg.temp_dir))
        return cannot_access(cfg.temp_dir);
    g_session.com_port = cfg.com_port;
    g_session.ansi_mode = start_ansi_mode(cfg.ansi_mode, g_session.ansi_mode);
    g_session.use_cnf = cfg.use_cnf;
    g_session.allow_download = cfg.allow_download;
    g_session.extractor = int8_t(cfg.extractor);
    g_session.log_calls = cfg.log_calls;
    g_session.time_limit = cfg.time_limit;
    g_session.update_wildcat = cfg.update_wildcat;
    g_session.read_callinfo = cfg.read_callinfo;
    return StartResult{StartKind::Fresh, 0};
}

StartResult reject_word(const std::string& word)
{
    console_print("Unknown option " + word + "\n");
    show_syntax();
    return plain_exit(1);
}

// One word after the archive name (lower case, and as given); Fresh when it was taken.
StartResult apply_word(const std::string& word, const std::string& as_given, WordChoices& choices)
{
    const char* w = word.c_str();
    if (word.rfind("com", 0) == 0) {
        int port = decimal_16(w + 3);
        if (port != 1 && port != 2) {
            console_print("Invalid com port\n");
            return plain_exit(1);
        }
        g_session.com_port = uint8_t(port);
        g_session.local_mode = 0;
        line_named.reset();
        return StartResult{StartKind::Fresh, 0};
    }
    if (word == "local") {
        g_session.local_mode = 1;
        line_named.reset();
        return StartResult{StartKind::Fresh, 0};
    }
    if (platform::is_line_word(word))
        return take_line_word(word);
    if (w[0] != '-')
        return reject_word(word);
    switch (w[1]) {
    case 'a':
        if (w[2] >= '0' && w[2] <= '2') {
            g_session.ansi_mode = start_ansi_mode(w[2] - '0', g_session.ansi_mode);
            choices.ansi_chosen = true;
        }
        break;
    case 'c': g_session.use_cnf = 1; break;
    case 'd': g_session.allow_download = 0; break;
    case 'e': g_session.extractor = int8_t(w[2] - '0'); break;
    case 'f':
        choices.drop_given = true;
        choices.drop_path = as_given.substr(2);
        break;
    case 'k':
        if (w[2] == '0')
            choices.charset = Charset::cp437;
        else if (w[2] == '1')
            choices.charset = Charset::utf8;
        break;
    case 'l': g_session.log_calls = 1; break;
    case 'm':
        g_session.ansi_mode = 2;
        choices.ansi_chosen = true;
        break;
    case 'p':   // a path: it keeps its letter case, as the file system spells it
        if (!set_text_field(g_session.temp_dir, PATH_FIELD, as_given.c_str() + 2))
            return cannot_access(as_given.substr(2));
        break;
    case 't': g_session.time_limit = decimal_16(w + 2); break;
    case 'u': g_session.update_wildcat = 1; break;
    case 'w': g_session.read_callinfo = 1; break;
    default: return reject_word(word);
    }
    return StartResult{StartKind::Fresh, 0};
}

// The drop file that -f names: that file, or the first one in that directory, read whole.
StartResult find_and_read_drop_file(const std::string& given, DropImport& import)
{
    if (given.empty())
        return drop_file_error("-f needs a drop file or a directory that holds one");
    std::string path = platform::resolve_path(given);
    platform::FileKind kind = platform::file_kind(path);
    if (kind == platform::FileKind::directory) {
        std::optional<std::string> found = find_drop_file(path);
        if (!found)
            return drop_file_error("No drop file (" + drop_file_names() + ") in " + given);
        path = *found;
        kind = platform::file_kind(path);
    }
    if (kind == platform::FileKind::missing)
        return drop_file_error("Cannot read drop file " + given + ": no such file or directory");
    if (kind != platform::FileKind::regular)
        return drop_file_error("Cannot read drop file " + given + ": not a file");
    size_t slash = path.rfind('/');
    std::optional<DropFileKind> drop_kind = drop_file_kind(slash == std::string::npos ? path : path.substr(slash + 1));
    if (!drop_kind)
        return drop_file_error("Not a drop file (" + drop_file_names() + "): " + given);
    std::optional<std::vector<uint8_t>> bytes = platform::read_file_prefix(path, DROP_FILE_MAX_BYTES);
    if (!bytes)
        return drop_file_error("Cannot read drop file " + path);
    import.kind = *drop_kind;
    import.path = path;
    import.caller = read_drop_file(*drop_kind, *bytes);
    return StartResult{StartKind::Fresh, 0};
}

bool is_port_word(const std::string& w)
{
    return w == "local" || w.rfind("com", 0) == 0 || platform::is_line_word(w);
}

}  // namespace

void show_syntax()
{
    char first[64];
    std::snprintf(first, sizeof first, "Kestrova.exe v%s %s\n", VERSION_TEXT, BUILD_DATE_TEXT);
    console_print(first);
    console_print("\nSyntax:\n\n");
    for (const char* line : SYNTAX_LINES) {
        console_print(line);
        console_print("\n");
    }
}

std::string programs_dir(const std::string& own_path)
{
    std::string path = to_lower_ascii(platform::native_path(own_path));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string home_dir_for(const std::string& programs)
{
    std::optional<std::string> setting = platform::environment_value(HOME_DIR_VARIABLE);
    if (!setting || setting->empty())
        return programs;
    std::string home = platform::native_path(*setting);
    if (home.back() != '/')
        home += '/';
    return home;
}

void set_builtin_defaults(int arg_count)
{
    g_session = SessionRecord{};
    g_session.local_mode = 1;
    g_session.com_port = 1;
    g_session.ansi_mode = 0;
    g_session.use_cnf = 0;
    g_session.allow_download = 1;
    g_session.extractor = 4;
    g_session.log_calls = 0;
    g_session.time_limit = 45;
    g_session.update_wildcat = 0;
    g_session.read_callinfo = 0;
    g_session.reserved_flag = 1;
    g_session.arg_count = int16_t(arg_count);
    g_session.keep_going = 0;
}

StartResult front_end_startup(const std::vector<std::string>& words_in, const std::string& own_path)
{
    if (!words_in.empty() && words_in[0].rfind('?', 0) == 0) {
        show_syntax();
        return plain_exit(1);
    }
    platform::install_door_signals();   // noted now, acted on at the door's first key poll
    set_builtin_defaults(int(words_in.size()) + 1);

    std::vector<std::string> words;
    for (const std::string& w : words_in)
        words.push_back(to_lower_ascii(w));

    std::string programs = programs_dir(own_path);
    if (programs.empty())
        return plain_exit(1);
    std::string home = home_dir_for(programs);
    if (!set_text_field(g_session.home_dir, PATH_FIELD, home.c_str()))
        return cannot_access(home);

    // Only the viewer hands a session back. A record found at any other start was left by
    // a call that was ended from outside (a hang-up signal, a crash): it is no part of this
    // call, whose own command line, options and caller data count.
    if (!words.empty() && words[0] == "view.ovl")
        return StartResult{StartKind::Resume, 0};
    bool removed_record = false;
    // A record here is a live call's when another call holds the directory: this start,
    // refused once its line is known, leaves it.
    bool node_ours = hold_node_directory(platform::current_dir_text());
    if (node_ours && platform::file_kind(SESSION_FILE, false) != platform::FileKind::missing)
        removed_record = platform::remove_tree(SESSION_FILE);

    std::string viewer = programs + "VIEW.OVL";
    if (!platform::file_exists(viewer))
        return cannot_access(viewer);

    if (StartResult r = apply_config_file(); r.kind == StartKind::Exit)
        return r;

    line_named.reset();
    WordChoices choices;
    StartResult fresh{StartKind::Fresh, 0};
    for (size_t i = 1; i < words.size(); ++i) {
        if (StartResult r = apply_word(words[i], words_in[i], choices); r.kind == StartKind::Exit)
            return r;
        if (is_port_word(words[i]))
            fresh.port_word = words[i];
    }
    if (StartResult r = connect_line_named(fresh.port_word); r.kind == StartKind::Exit)
        return r;
    if (choices.drop_given) {
        DropImport import;
        if (StartResult r = find_and_read_drop_file(choices.drop_path, import); r.kind == StartKind::Exit)
            return r;
        fresh.drop = std::move(import);
    }
    fresh.ansi_chosen = choices.ansi_chosen;
    // Every program of this call takes the line from here.
    platform::choose_line(line_named);

    if (!words.empty() && !set_text_field(g_session.view_name, PATH_FIELD, words[0].c_str()))
        return cannot_access(words[0]);
    fresh.removed_left_over_record = removed_record;
    // The viewer, exec'd by this program, finds the caller's character set where it left it;
    // without -k, code page 437 until the caller's terminal has told otherwise.
    charset_to_environment(choices.charset.value_or(Charset::cp437));
    fresh.charset = choices.charset;
    return fresh;
}

StartResult check_work_dir()
{
    std::string dir = g_session.temp_dir[0] != '\0' ? g_session.temp_dir : platform::current_dir_text();
    std::string settled = dir;
    if (settled.empty() || (settled.back() != '/' && settled.back() != '\\'))
        settled += '/';
    if (settled.size() > PATH_MAX_CHARS || !platform::is_directory(dir))
        return cannot_access(dir);
    if (!hold_node_directory(settled))
        refuse_busy_node(RefusedAt::front_end_start);
    return StartResult{StartKind::Fresh, 0};
}

namespace {

bool starts_without_case(const std::string& name, std::string_view prefix)
{
    return name.size() >= prefix.size() && to_lower_ascii(name.substr(0, prefix.size())) == prefix;
}

// The names the door and its adapters make for the length of one command.
bool is_door_left_over(const std::string& name)
{
    // mktemp's .kestrova.XXXXXX: six letters or digits
    static constexpr std::string_view ADAPTER_DIR = ".kestrova.";
    if (name.size() == ADAPTER_DIR.size() + 6 && name.compare(0, ADAPTER_DIR.size(), ADAPTER_DIR) == 0)
        return name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                      ADAPTER_DIR.size()) == std::string::npos;
    return (starts_without_case(name, "kestrtmp.") && name.size() > 9) || to_lower_ascii(name) == "kestrdsz.err";
}

void remove_left_overs_in(const std::string& dir)
{
    std::string base = dir.empty() ? std::string() : dir;
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';
    for (const std::string& name : platform::directory_names(dir))
        if (is_door_left_over(name))
            platform::remove_tree(base + name);
    platform::remove_abandoned_temp_files(dir);
}

}  // namespace

void remove_left_overs()
{
    std::string work = g_session.temp_dir[0] != '\0' ? g_session.temp_dir : platform::current_dir_text();
    remove_left_overs_in(work);
    remove_left_overs_in(platform::current_dir_text());
}

void log_left_over_record()
{
    std::tm t = platform::clock().local_time(platform::clock().now());
    log_write(format_text("%02d:%02d  %02d/%02d/%02d %s Fresh start: removed the KESTROVA.DAT of an ended call\r\n",
                          t.tm_hour, t.tm_min, t.tm_mon + 1, t.tm_mday, t.tm_year % 100, g_session.user_name)
                  .c_str());
}

}  // namespace kestrova
