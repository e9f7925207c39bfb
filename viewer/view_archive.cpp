#include "viewer/view_archive.h"

#include "records/archive_kinds.h"
#include "records/session_record.h"
#include "kit/activity_log.h"
#include "kit/input.h"
#include "records/letter_case.h"
#include "kit/caller_terminal.h"
#include "kit/colours.h"
#include "kit/features.h"
#include "kit/port.h"
#include "kit/status_line.h"
#include "kit/terminal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "viewer/description.h"
#include "viewer/download.h"
#include "viewer/marked.h"
#include "viewer/member_actions.h"
#include "viewer/listing.h"
#include "viewer/nested_archive.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kestrova {

namespace {

constexpr int COMMAND_CHARS = 13;

// One archive at the menu: the one the caller named, or one inside it. The command loop
// owns its catalogue and the caller's marks.
struct Level {
    std::string path;       // its file
    std::string temp_dir;   // where its members are unpacked
    std::string call_dir;   // the call's work directory, where inner archives are put
    // The status line's and the log's name: the path handed over, then each inner
    // archive's name as it was asked for; and the caller's, of display names.
    std::string named;
    std::string shown;
    int depth = 1;
    Catalogue catalogue;
    std::vector<bool> marked;
    int marked_count = 0;
};

// How the caller left an archive's menu.
enum class Left { by_caller, time_up };

std::string display_name(const std::string& path)
{
    size_t cut = path.find_last_of("/\\");
    return name_capitalize(cut == std::string::npos ? path : path.substr(cut + 1));
}

int whole_minutes_used()
{
    return int((platform::clock().now() - int64_t(uint32_t(g_session.start_time))) / 60);
}

std::string read_command()
{
    char command[COMMAND_CHARS + 1] = {};
    term_gets(command, COMMAND_CHARS);
    term_newline();
    return command;
}

// The caller's download limits; every test runs and refuses with its own message.
bool download_allowed()
{
    if (g_session.read_callinfo != 1)
        return true;
    bool allowed = true;
    if (g_session.ratio_limit != 0) {
        int32_t divisor = int32_t(g_session.total_uploads) + 1;
        // A count of uploads of -1 or less would divide by zero or below: the downloads stand alone.
        int32_t quotient = divisor > 0 ? int32_t(g_session.total_downloads) / divisor : g_session.total_downloads;
        if (quotient >= g_session.ratio_limit) {
            term_puts("Sorry, your upload/download ratio exceeds 1:20\n", colour::ERROR);
            allowed = false;
        }
    }
    if (g_session.daily_downloads > g_session.max_downloads) {
        term_puts("Sorry, you have exceeded your daily download limit\n", colour::ERROR);
        allowed = false;
    }
    if (g_session.daily_kbytes > g_session.max_kbytes) {
        term_puts("Sorry, you have exceeded your download KByte limit\n", colour::ERROR);
        allowed = false;
    }
    return allowed;
}

void download_command(const Level& menu)
{
    if (!download_allowed())
        return;
    term_prompt("Enter file or # to DownLoad, [M]arked, [Return] to quit? ", colour::PROMPT);
    std::string command = to_lower_ascii(read_command());
    if (command == "m") {
        if (menu.marked_count != 0)
            download_marked(menu.path, menu.catalogue, menu.marked, menu.temp_dir);
        else
            term_puts("No files marked!\n", colour::ERROR);
        return;
    }
    if (command.empty())
        return;
    if (int n = find_member(menu.catalogue, command); n != 0)
        download_member(menu.path, menu.catalogue, menu.catalogue.member(n), menu.temp_dir,
                        asked_name(menu.catalogue, n, command));
}

void mark_command(Level& menu)
{
    term_prompt("Enter file or # to Mark, [C]lear, [Return] to quit? ", colour::PROMPT);
    std::string command = read_command();
    if (command[0] == 'c' || command[0] == 'C') {
        menu.marked.assign(menu.marked.size(), false);
        menu.marked_count = 0;
    } else if (!command.empty()) {
        int n = find_member(menu.catalogue, command);
        if (n != 0) {
            menu.marked[size_t(n - 1)] = true;
            ++menu.marked_count;
            std::string shown = fitted_name(menu.catalogue.member(n).shown_name, caller_line_room() - 9);
            term_prompt(format_text("Marked [%s]\n", shown.c_str()).c_str(), colour::PROMPT);
        }
    }
    com_flush();
}

void statistics_command()
{
    term_puts("User Statistics:\n", colour::WHITE);
    term_puts(format_text("     Daily DownLoads : %8ld  DownLoad KB: %8ld\n", long(g_session.daily_downloads),
                     long(g_session.daily_kbytes)).c_str(), colour::WHITE);
    term_puts(format_text("     Max   DownLoads : %8d  Max DnLd KB: %8d\n", g_session.max_downloads,
                     g_session.max_kbytes).c_str(), colour::WHITE);
    term_puts(format_text("     Total DownLoads : %8d  Dnld Ratio : %8d", g_session.total_downloads,
                     g_session.ratio_limit).c_str(), colour::WHITE);
    if (g_session.ratio_limit == 0)
        term_puts(" (unlimited)", colour::CYAN);
}

// The kind's label, and the version of a self-extracting program, in the status line.
void show_kind(const Catalogue& catalogue)
{
    status_set(StatusField::extractor, catalogue.kind != nullptr ? catalogue.kind->status_label : "");
    if (catalogue.start.sfx_version[0] != '\0')
        status_set(StatusField::self_extractor, catalogue.start.sfx_version);
}

// List the archive in file, of kind, into level; false when the caller gets nothing to see.
bool list_level(Level& level, platform::InputFile& file, const ArchiveKind* kind)
{
    status_set(StatusField::extractor, kind != nullptr ? kind->status_label : "");
    AfterTotal description;
    if (feature_on(Feature::description))
        description = [&level](Catalogue& catalogue, int16_t& lines) {
            show_description(level.path, catalogue, level.temp_dir, lines);
        };
    if (kind != nullptr)
        level.catalogue = list_archive(file, *kind, description);
    show_kind(level.catalogue);
    if (level.catalogue.count() == 0) {
        // An archive whose headers are encrypted or damaged, or whose kind cannot be read
        // here, has been named as such already: one thing is said of it.
        ReadEnd end = level.catalogue.end;
        if (end != ReadEnd::encrypted && end != ReadEnd::no_reader && end != ReadEnd::invalid)
            term_puts("That is not an Archive!\n", colour::ERROR);
        return false;
    }
    level.marked.assign(size_t(level.catalogue.count()), false);
    return true;
}

// Opens the archive the caller named and lists it into level; false when the caller gets
// nothing to see.
bool open_archive(Level& level)
{
    std::string& path = level.path;
    if (path.find('.') == std::string::npos)
        path += default_extension(g_session.extractor);
    level.shown = display_name(path);
    const int performing_room = caller_line_room() - int(std::strlen("Performing Zembrak on []"));
    term_prompt(format_text("\nPerforming Zembrak on [%s]\n\n", fitted_name(level.shown, performing_room).c_str()).c_str(),
                colour::PROMPT);
    platform::InputFile file(path);
    if (!file.is_open()) {
        term_puts("That file is not available!\n", colour::ERROR);
        return false;
    }
    // The code goes back to the front end; a kind chosen by the end of the name alone
    // (ARJ, RAR, 7-Zip, tar) leaves it as it is and lives in the catalogue.
    g_session.extractor = archive_code_by_name(path, g_session.extractor);
    return list_level(level, file, archive_kind_by_name(path, g_session.extractor));
}

void log_view(const std::string& named)
{
    std::tm t = platform::clock().local_time(uint32_t(platform::clock().now()));
    log_write(format_text("%02d:%02d  %02d/%02d/%02d %s Performed Zembrak on [%s]\r\n", t.tm_hour, t.tm_min,
                          t.tm_mon + 1, t.tm_mday, t.tm_year % 100, g_session.user_name, named.c_str())
                  .c_str());
}

Left serve(Level& level);

// The status line's fields of an archive the caller is back at, or has gone down into: its
// name and kind, and the minutes left (the version of a self-extracting program goes first).
void show_level(const Level& level)
{
    status_set({{StatusField::self_extractor, "      "}, {StatusField::file, level.named}});
    show_kind(level.catalogue);
    status_set(StatusField::minutes_left, std::to_string(g_session.time_limit - whole_minutes_used()));
}

// Open member of outer, which its name says is an archive of kind, as an archive in its
// place and serve the caller there until they leave it. False when its bytes are no archive
// of the kind.
bool open_inner(Level& outer, const Member& member, const std::string& asked, const ArchiveKind& kind, Left& left)
{
    InnerArchivePlace place(outer.call_dir, outer.depth + 1);
    if (!place.ready()) {
        say_cannot_access(place.dir());
        term_newline();
        return true;
    }
    std::string path = work_path_of(member, place.archive_dir(), asked);
    if (Fetched fetched = fetch_member(outer.path, outer.catalogue, member, place.archive_dir(), asked);
        fetched != Fetched::yes) {
        say_not_fetched(fetched, path);
        term_newline();
        return true;
    }
    // As the archiver spelt it: the programs that unpack its members are handed it.
    path = platform::resolve_path(path);
    platform::InputFile file(path);
    if (!holds_archive(file, kind))
        return false;
    if (outer.depth == MOST_NESTED) {
        term_puts(format_text("Archives within archives are opened %d deep at most!", MOST_NESTED).c_str(),
                  colour::ERROR);
        return true;
    }
    std::string name = member_file_name(asked);
    Level inner{path,
                place.work_dir(),
                outer.call_dir,
                outer.named + NESTED_PATH_SEPARATOR + name,
                outer.shown + NESTED_PATH_SEPARATOR + name_capitalize(name),
                outer.depth + 1,
                {},
                {},
                0};
    const int performing_room = caller_line_room() - int(std::strlen("Performing Zembrak on []"));
    term_prompt(format_text("\nPerforming Zembrak on [%s]\n\n", fitted_name(inner.shown, performing_room).c_str()).c_str(),
                colour::PROMPT);
    status_set(StatusField::file, inner.named);
    if (list_level(inner, file, &kind)) {
        inner.catalogue.log_dir = inner.named + NESTED_PATH_SEPARATOR;
        show_level(inner);
        log_view(inner.named);
        file.close();
        left = serve(inner);
    }
    show_level(outer);
    return true;
}

// The caller's commands at level's menu until an empty command line or the end of the time.
Left serve(Level& level)
{
    Left left = Left::by_caller;
    ArchiveOpener open_archive;
    if (feature_on(Feature::nested))
        open_archive = [&](const Member& member, const std::string& asked, const ArchiveKind& kind) {
            return open_inner(level, member, asked, kind, left);
        };
    for (;;) {
        if (g_session.allow_download == 1)
            term_prompt("\nEnter [filename] or [#] to read, [D]ownLoad, [M]ark, [L]ist, or [H]elp\n"
                        "[ # [filename] D M L H [Return] to Quit]? ", colour::PROMPT);
        else
            term_prompt("\nEnter [filename] or [#] to read, [L]ist, [H]elp, or [Return] to quit? ", colour::PROMPT);
        std::string command = read_command();
        std::string word = to_lower_ascii(command);

        int minutes_left = g_session.time_limit - whole_minutes_used();
        status_set(StatusField::minutes_left, std::to_string(minutes_left));
        if (minutes_left <= 0) {
            term_puts("Time limit exceeded!\n", colour::ERROR);
            g_session.time_limit = 0;
            return Left::time_up;
        }
        if (minutes_left == 1)
            term_puts("1 minute remaining!\n", colour::ERROR);

        bool downloads = g_session.allow_download == 1;
        if (word.empty())
            return Left::by_caller;
        if (word == "l") {
            list_short(level.catalogue, level.marked);
        } else if (downloads && word == "d") {
            download_command(level);
            // A transfer ended by the time limit ends the call as the limit does.
            if (platform::clock().now() >= call_deadline()) {
                term_puts("Time limit exceeded!\n", colour::ERROR);
                g_session.time_limit = 0;
                return Left::time_up;
            }
        } else if (downloads && word == "m") {
            mark_command(level);
        } else if (word == "h") {
            show_text_file("KESTROVA.HLP");
        } else if (word == "s") {
            statistics_command();
        } else {
            read_member(level.path, level.catalogue, word, level.temp_dir, open_archive);
            if (left == Left::time_up)
                return left;
        }
    }
}

}  // namespace

void view_archive(const std::string& archive_path, const std::string& temp_dir)
{
    Level level;
    level.path = archive_path;
    level.temp_dir = temp_dir;
    level.call_dir = temp_dir;
    level.named = archive_path;
    // The call's time runs from here: the listing may already run an archiver (for the
    // archive's description), which is held to the call's end as every child is.
    g_session.start_time = int32_t(platform::clock().now());
    com_set_call_end(call_deadline());   // no write to the caller outlasts the call's time
    if (!open_archive(level))
        return;
    if (g_session.user_name[0] != '\0')
        status_set(StatusField::user, g_session.user_name);
    log_view(archive_path);
    serve(level);
    g_session.time_limit = int16_t(g_session.time_limit - whole_minutes_used());
}

}  // namespace kestrova
