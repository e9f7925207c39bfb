#include "viewer/member_actions.h"

#include "kit/activity_log.h"
#include "kit/ansi_art.h"
#include "kit/caller_terminal.h"
#include "kit/colours.h"
#include "kit/door_exit.h"
#include "kit/input.h"
#include "records/letter_case.h"
#include "kit/terminal.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/screen.h"
#include "platform/system_child_programs.h"
#include "viewer/readers/archive_reading.h"

#include <algorithm>
#include <cstring>

namespace kestrova {

namespace {

constexpr size_t TEXT_TEST_BYTES = 255;
constexpr size_t EXTENSION_CHARS = 3;

bool all_digits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The member number a text of digits gives, or 0 when it is none.
int member_number(const std::string& digits, int count)
{
    long value = 0;
    for (size_t i = 0; i < digits.size() && value <= CATALOGUE_SIZE; ++i)
        value = value * 10 + (digits[i] - '0');
    return value >= 1 && value <= count ? int(value) : 0;
}

bool has_binary_extension(const std::string& file_name)
{
    size_t dot = file_name.find('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = to_lower_ascii(file_name.substr(dot + 1, EXTENSION_CHARS));
    if (extension.size() != EXTENSION_CHARS)
        return false;
    return is_own_kind_extension(extension) ||
           std::find(std::begin(OTHER_BINARY_EXTENSIONS), std::end(OTHER_BINARY_EXTENSIONS), extension) !=
               std::end(OTHER_BINARY_EXTENSIONS);
}

platform::ChildPrograms* replaced_programs = nullptr;

}  // namespace

platform::ChildPrograms& child_programs()
{
    static platform::SystemChildPrograms system_programs;
    return replaced_programs != nullptr ? *replaced_programs : system_programs;
}

void set_child_programs(platform::ChildPrograms* replacement) { replaced_programs = replacement; }

int run_found_program(const std::string& program, platform::ChildSpec child)
{
    term_flush();
    std::optional<std::string> path = child_programs().find_program(program);
    if (!path)
        return -1;
    child.program = *path;
    return child_programs().run(child);
}

WorkFile::WorkFile(std::string path) : path_(std::move(path))
{
    cleanup_ = at_door_end([path = path_] { platform::remove_file(path); });
}

WorkFile::~WorkFile()
{
    platform::remove_file(path_);
    cancel_at_door_end(cleanup_);
}

ScreenAside::ScreenAside()
{
    term_flush();
    scr_wherexy(col_, row_);
    scr_save();
    scr_scroll(0, row_ - 1, platform::SCREEN_COLS - 1, platform::SCREEN_ROWS - 1, platform::SCREEN_ROWS + 1 - row_, 0);
}

ScreenAside::~ScreenAside()
{
    scr_restore();
    scr_gotoxy(col_, row_);
}

std::string member_file_name(const std::string& member)
{
    size_t cut = member.find_last_of("/\\");
    std::string name = cut == std::string::npos ? member : member.substr(cut + 1);
    if (name == "." || name == "..")
        name.clear();
    return name;
}

std::string asked_name(const Catalogue& catalogue, int number, const std::string& typed)
{
    return all_digits(typed) ? catalogue.member(number).shown_name : typed;
}

std::string work_path_of(const Member& member, const std::string& temp_dir, const std::string& asked)
{
    return temp_dir + member_file_name(asked.empty() ? member.shown_name : asked);
}

bool is_plain_file(const std::string& path)
{
    return platform::file_kind(path, false) == platform::FileKind::regular;
}

void say_cannot_access(const std::string& path)
{
    term_puts("Cannot access ", colour::ERROR);
    term_puts(path.c_str(), colour::PROMPT);
}

int find_member(const Catalogue& catalogue, const std::string& text)
{
    int number = all_digits(text) ? member_number(text, catalogue.count()) : 0;
    const std::string& named = number != 0 ? catalogue.member(number).shown_name : text;
    if (named.find_first_of("*?") != std::string::npos) {
        term_puts("No wildcards allowed!", colour::ERROR);
        return 0;
    }
    if (number == 0) {
        std::string wanted = to_lower_ascii(text);
        for (int n = 1; n <= catalogue.count() && number == 0; ++n)
            if (to_lower_ascii(catalogue.member(n).shown_name) == wanted)
                number = n;
    }
    if (number == 0 || member_file_name(catalogue.member(number).shown_name).empty()) {
        term_puts("That file is not listed!", colour::ERROR);
        return 0;
    }
    return number;
}

bool is_text_file(const std::string& path)
{
    std::optional<std::vector<uint8_t>> head = platform::read_file_prefix(path, TEXT_TEST_BYTES);
    return head && std::find(head->begin(), head->end(), 0) == head->end();
}

namespace {

// The in-process extraction's result as the caller is told it.
Fetched fetched_of(ExtractResult result)
{
    switch (result) {
    case ExtractResult::ok: return Fetched::yes;
    case ExtractResult::encrypted: return Fetched::encrypted;
    case ExtractResult::continued: return Fetched::continued;
    case ExtractResult::damaged: return Fetched::cannot_unpack;
    case ExtractResult::too_large: return Fetched::no_room;
    case ExtractResult::cannot_open:
    case ExtractResult::not_found:
    case ExtractResult::cannot_write:
    case ExtractResult::stopped: break;
    }
    return Fetched::missing;
}

}  // namespace

Fetched extract_member(const std::string& archive, const ArchiveKind& kind, const Member& member,
                       const std::string& temp_dir, const std::string& asked, int number)
{
    const int extracting_room = caller_line_room() - int(std::strlen("Extracting [] ..."));
    term_prompt(format_text("Extracting [%s] ...", fitted_name(name_capitalize(member.shown_name), extracting_room).c_str())
                    .c_str(),
                colour::PROMPT);
    Fetched fetched = Fetched::yes;
    const ExtractCommand& x = kind.extract;
    if (x.target == Target::in_process) {
        // No child program, nothing on the local screen: the viewer writes the file itself.
        term_flush();
        uint64_t room = platform::free_bytes(temp_dir).value_or(UINT64_MAX);
        // A caller who hangs up is not kept for the rest of a member that takes long to
        // reach or to unpack.
        ExtractResult result = extract_in_process(kind, archive, number, member.stored_name,
                                                  work_path_of(member, temp_dir, asked), room, call_is_gone);
        if (result == ExtractResult::stopped)
            door_exit(EXIT_CARRIER_LOST);
        fetched = fetched_of(result);
    } else if (x.target != Target::none) {
        ScreenAside aside;
        platform::ChildSpec child;
        std::vector<std::string>& argv = child.argv;
        argv.emplace_back(x.archiver.name);
        if (x.archiver.command != nullptr)
            argv.emplace_back(x.archiver.command);
        // The archive as the disk spells it: a name typed in code page 437 may be held in
        // UTF-8 there, which the archiver would not find.
        std::string on_disk = platform::resolve_path(archive);
        switch (x.target) {
        case Target::separate:
            argv.push_back(on_disk);
            argv.push_back(temp_dir);
            argv.push_back(member.stored_name);
            break;
        case Target::joined:
            // Only the file name joins the directory: "../" in a member's name must not
            // point the archiver outside the work directory.
            argv.push_back(on_disk);
            argv.push_back(work_path_of(member, temp_dir, asked));
            break;
        case Target::current_dir:
            // It extracts where it runs: in the work directory, never beside the door's
            // own files.
            argv.push_back(platform::absolute_path(archive));
            argv.push_back(member.stored_name);
            child.cwd = temp_dir;
            break;
        case Target::none:
        case Target::in_process: break;
        }
        run_found_program(x.archiver.program, child);
    } else {
        // No archiver: the screen is put aside and back as around one.
        ScreenAside aside;
    }
    term_newline();
    return fetched;
}

Fetched fetch_member(const std::string& archive, const Catalogue& catalogue, const Member& member,
                     const std::string& temp_dir, const std::string& asked)
{
    if (member.encrypted)
        return Fetched::encrypted;
    if (member.continued)
        return Fetched::continued;
    const ArchiveKind& kind = *catalogue.kind;
    if (kind.extract.target != Target::in_process && kind.extract.target != Target::none &&
        catalogue.name_is_shared(member))
        return Fetched::same_name;
    std::string path = work_path_of(member, temp_dir, asked);
    // The work directory is the door's: what a killed call left there goes.
    platform::remove_file(path);
    Fetched fetched = extract_member(archive, kind, member, temp_dir, asked, catalogue.number_of(member));
    if (fetched == Fetched::yes && !is_plain_file(path))
        fetched = Fetched::missing;
    return fetched;
}

void say_not_fetched(Fetched why, const std::string& path)
{
    switch (why) {
    case Fetched::yes: break;
    case Fetched::missing: say_cannot_access(path); break;
    case Fetched::encrypted: term_puts("This member is encrypted", colour::ERROR); break;
    case Fetched::continued: term_puts("This member continues in another volume", colour::ERROR); break;
    case Fetched::cannot_unpack: term_puts("This member cannot be unpacked", colour::ERROR); break;
    case Fetched::no_room: term_puts("Not enough free space for this member", colour::ERROR); break;
    case Fetched::same_name: term_puts("Another member has this name: it cannot be extracted", colour::ERROR); break;
    }
}

void read_member(const std::string& archive, const Catalogue& catalogue, const std::string& text,
                 const std::string& temp_dir)
{
    int number = find_member(catalogue, text);
    if (number == 0)
        return;
    const Member& member = catalogue.member(number);
    std::string asked = asked_name(catalogue, number, text);
    std::string file = member_file_name(asked);
    if (has_binary_extension(file)) {
        term_puts("That is not an ASCII file!", colour::ERROR);
        return;
    }
    std::string path = temp_dir + file;
    WorkFile work(path);
    if (Fetched fetched = fetch_member(archive, catalogue, member, temp_dir, asked); fetched != Fetched::yes) {
        say_not_fetched(fetched, path);
        term_newline();
        return;
    }
    // Art is text too when its SAUCE record alone holds NUL bytes.
    bool art = is_art_file(file, path);
    if (art || is_text_file(path)) {
        term_newline();
        log_write(format_text("  * Displayed [%s]\r\n", path.c_str()).c_str());
        if (art)
            show_art_file(path.c_str());
        else
            show_text_file(path.c_str());
    } else {
        term_puts("That is not an ASCII file!", colour::ERROR);
    }
}

}  // namespace kestrova
