#include "viewer/view_archive.h"

#include "records/archive_kinds.h"
#include "records/session_record.h"
#include "kit/activity_log.h"
#include "kit/input.h"
#include "records/letter_case.h"
#include "kit/caller_terminal.h"
#include "kit/colours.h"
#include "kit/port.h"
#include "kit/status_line.h"
#include "kit/terminal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "viewer/download.h"
#include "viewer/marked.h"
#include "viewer/member_actions.h"
#include "viewer/listing.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kestrova {

namespace {

constexpr int COMMAND_CHARS = 13;

// What the command loop owns for one archive: its catalogue and the caller's marks.
struct MenuState {
    Catalogue catalogue;
    std::vector<bool> marked;
    int marked_count = 0;
};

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

void download_command(const std::string& path, const MenuState& menu, const std::string& temp_dir)
{
    if (!download_allowed())
        return;
    term_prompt("Enter file or # to DownLoad, [M]arked, [Return] to quit? ", colour::PROMPT);
    std::string command = to_lower_ascii(read_command());
    if (command == "m") {
        if (menu.marked_count != 0)
            download_marked(path, menu.catalogue, menu.marked, temp_dir);
        else
            term_puts("No files marked!\n", colour::ERROR);
        return;
    }
    if (command.empty())
        return;
    if (int n = find_member(menu.catalogue, command); n != 0)
        download_member(path, menu.catalogue, menu.catalogue.member(n), temp_dir, asked_name(menu.catalogue, n, command));
}

void mark_command(MenuState& menu)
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

// Opens the archive and lists it into menu; false when the caller gets nothing to see.
bool open_archive(std::string& path, MenuState& menu)
{
    if (path.find('.') == std::string::npos)
        path += default_extension(g_session.extractor);
    const int performing_room = caller_line_room() - int(std::strlen("Performing Zembrak on []"));
    term_prompt(format_text("\nPerforming Zembrak on [%s]\n\n", fitted_name(display_name(path), performing_room).c_str())
                    .c_str(),
                colour::PROMPT);
    platform::InputFile file(path);
    if (!file.is_open()) {
        term_puts("That file is not available!\n", colour::ERROR);
        return false;
    }
    // The code goes back to the front end; a kind chosen by the end of the name alone
    // (ARJ, RAR, 7-Zip, tar) leaves it as it is and lives in the catalogue.
    g_session.extractor = archive_code_by_name(path, g_session.extractor);
    const ArchiveKind* kind = archive_kind_by_name(path, g_session.extractor);
    status_set(StatusField::extractor, kind != nullptr ? kind->status_label : "");
    if (kind != nullptr)
        menu.catalogue = list_archive(file, *kind);
    if (menu.catalogue.start.sfx_version[0] != '\0')
        status_set(StatusField::self_extractor, menu.catalogue.start.sfx_version);
    if (menu.catalogue.count() == 0) {
        // An archive whose headers are encrypted, or whose kind cannot be read here, has
        // been named as such already.
        if (menu.catalogue.end != ReadEnd::encrypted && menu.catalogue.end != ReadEnd::no_reader)
            term_puts("That is not an Archive!\n", colour::ERROR);
        return false;
    }
    menu.marked.assign(size_t(menu.catalogue.count()), false);
    return true;
}

}  // namespace

void view_archive(const std::string& archive_path, const std::string& temp_dir)
{
    std::string path = archive_path;
    MenuState menu;
    if (!open_archive(path, menu))
        return;
    g_session.start_time = int32_t(platform::clock().now());
    com_set_call_end(call_deadline());   // no write to the caller outlasts the call's time
    if (g_session.user_name[0] != '\0')
        status_set(StatusField::user, g_session.user_name);
    std::tm t = platform::clock().local_time(uint32_t(g_session.start_time));
    log_write(format_text("%02d:%02d  %02d/%02d/%02d %s Performed Zembrak on [%s]\r\n", t.tm_hour, t.tm_min,
                          t.tm_mon + 1, t.tm_mday, t.tm_year % 100, g_session.user_name, archive_path.c_str())
                  .c_str());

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
            break;
        }
        if (minutes_left == 1)
            term_puts("1 minute remaining!\n", colour::ERROR);

        bool downloads = g_session.allow_download == 1;
        if (word.empty())
            break;
        if (word == "l") {
            list_short(menu.catalogue, menu.marked);
        } else if (downloads && word == "d") {
            download_command(path, menu, temp_dir);
            // A transfer ended by the time limit ends the call as the limit does.
            if (platform::clock().now() >= call_deadline()) {
                term_puts("Time limit exceeded!\n", colour::ERROR);
                g_session.time_limit = 0;
                break;
            }
        } else if (downloads && word == "m") {
            mark_command(menu);
        } else if (word == "h") {
            show_text_file("KESTROVA.HLP");
        } else if (word == "s") {
            statistics_command();
        } else {
            read_member(path, menu.catalogue, word, temp_dir);
        }
    }

    g_session.time_limit = int16_t(g_session.time_limit - whole_minutes_used());
}

}  // namespace kestrova
