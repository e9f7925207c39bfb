#include "viewer/member_actions.h"

#include "kit/activity_log.h"
#include "kit/ansi_art.h"
#include "kit/caller_terminal.h"
#include "kit/colours.h"
#include "kit/door_exit.h"
#include "kit/input.h"
#include "records/letter_case.h"
#include "kit/terminal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/screen.h"
#include "platform/system_child_programs.h"
#include "viewer/download.h"
#include "viewer/nested_archive.h"
#include "viewer/readers/archive_reading.h"

#include <algorithm>
#include <cstring>

namespace kestrova {

namespace {

constexpr size_t TEXT_TEST_BYTES = 255;
// A member's file may come out this much larger than its listed size before the archiver is
// stopped (an eighth more, and this).
constexpr uint64_t SIZE_MARGIN_BYTES = 64 * 1024;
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

platform::ChildLimits call_limits()
{
    platform::ChildLimits limits;
    limits.deadline = call_deadline();
    limits.cpu_seconds = std::max<int64_t>(1, limits.deadline - platform::clock().now());
    return limits;
}

uint64_t room_for_members(const std::string& temp_dir)
{
    uint64_t free = platform::free_bytes(temp_dir).value_or(UINT64_MAX);
    return free > FREE_SPACE_RESERVE ? free - FREE_SPACE_RESERVE : 0;
}

uint64_t with_size_margin(uint64_t size)
{
    uint64_t margin = size / 8 + SIZE_MARGIN_BYTES;
    return size > UINT64_MAX - margin ? UINT64_MAX : size + margin;
}

int run_found_program(const std::string& program, platform::ChildPlan child)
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
    // Noted in the work directory too: a call killed outright runs no cleanup, and the
    // next start removes what the note names.
    platform::note_work_file(path_);
    cleanup_ = at_door_end([path = path_] {
        platform::remove_file(path);
        platform::forget_work_file(path);
    });
}

WorkFile::~WorkFile()
{
    platform::remove_file(path_);
    platform::forget_work_file(path_);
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
    // A UTF-8 name is shown in code page 437; on disk, as an archiver writes it, it is UTF-8.
    if (member.utf8_name)
        return temp_dir + member_file_name(member.stored_name);
    return temp_dir + member_file_name(asked.empty() ? member.shown_name : asked);
}

bool is_plain_file(const std::string& path)
{
    return platform::file_kind(path, false) == platform::FileKind::regular;
}

void say_cannot_access(const std::string& path)
{
    // The caller is told the name of the member as the catalogue shows it, never where the
    // server keeps its files.
    std::string name = member_file_name(path);
    std::optional<std::string> letters = utf8_as_cp437(name);
    std::string face = letters ? *letters : name;
    for (char& c : face)
        if (uint8_t(c) < 32 || uint8_t(c) == 127)
            c = '?';
    term_puts("Cannot access ", colour::ERROR);
    term_puts(face.c_str(), colour::PROMPT);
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
        // The whole name first; else the name without its folders, as a caller who saw
        // "docs/guide.txt" may type "guide.txt".
        std::string wanted = to_lower_ascii(text);
        for (int n = 1; n <= catalogue.count() && number == 0; ++n)
            if (to_lower_ascii(catalogue.member(n).shown_name) == wanted)
                number = n;
        for (int n = 1; n <= catalogue.count() && number == 0 && wanted.find_first_of("/\\") == std::string::npos; ++n)
            if (to_lower_ascii(member_file_name(catalogue.member(n).shown_name)) == wanted)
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

// The size the catalogue lists; a 32-bit field's value as the field holds it, although the
// listing shows one past 2 GB as negative.
uint64_t listed_size(const Member& member)
{
    if (member.size >= 0)
        return uint64_t(member.size);
    return member.size >= INT32_MIN ? uint64_t(uint32_t(member.size)) : 0;
}

// The archiver's work checked against its file-size limit: a file that reached it was cut
// off there (the member is larger than the listing says, or than the room left), and goes.
Fetched checked_against_limit(const std::string& work_path, uint64_t limit, uint64_t room)
{
    if (!is_plain_file(work_path) || uint64_t(platform::InputFile(work_path).size()) < limit)
        return Fetched::yes;
    platform::remove_file(work_path);
    return limit > room ? Fetched::no_room : Fetched::cannot_unpack;
}

// Run the extracting archiver, its file cut off past the member's listed size with a margin
// and before the room left on the work directory's file system.
Fetched run_archiver(const std::string& archive, const ExtractCommand& x, const Member& member,
                     const std::string& temp_dir, const std::string& asked, uint64_t room, uint64_t listed)
{
    ScreenAside aside;
    platform::ChildPlan child;
    std::vector<std::string>& argv = child.argv;
    argv.emplace_back(x.archiver.name);
    if (x.archiver.command != nullptr)
        argv.emplace_back(x.archiver.command);
    // The archive as the disk spells it: a name typed in code page 437 may be held in UTF-8
    // there, which the archiver would not find.
    std::string on_disk = platform::resolve_path(archive);
    switch (x.target) {
    case Target::separate:
        argv.push_back(on_disk);
        argv.push_back(temp_dir);
        argv.push_back(member.stored_name);
        break;
    case Target::joined:
        // The stored name, as every archiver gets it; only its file name joins the
        // directory: "../" in a member's name must not point the archiver outside the work
        // directory.
        argv.push_back(on_disk);
        argv.push_back(temp_dir + member_file_name(member.stored_name));
        break;
    case Target::current_dir:
        // It extracts where it runs: in the work directory, never beside the door's own
        // files.
        argv.push_back(platform::absolute_path(archive));
        argv.push_back(member.stored_name);
        child.cwd = temp_dir;
        break;
    case Target::none:
    case Target::in_process: break;
    }
    child.limits = call_limits();
    // One byte past what it may write: a file that reaches the limit was cut off.
    uint64_t allowed = std::min(with_size_margin(listed), room);
    child.limits.file_bytes = allowed == UINT64_MAX ? 0 : allowed + 1;
    run_found_program(x.archiver.program, child);
    return child.limits.file_bytes == 0 ? Fetched::yes
                                        : checked_against_limit(work_path_of(member, temp_dir, asked),
                                                                child.limits.file_bytes, room);
}

void tell_extracting(const Member& member)
{
    const int extracting_room = caller_line_room() - int(std::strlen("Extracting [] ..."));
    term_prompt(format_text("Extracting [%s] ...", fitted_name(name_capitalize(member.shown_name), extracting_room).c_str())
                    .c_str(),
                colour::PROMPT);
}

// extract_member without a word to the caller.
Fetched unpack_member(const std::string& archive, const ArchiveKind& kind, const Member& member,
                      const std::string& temp_dir, const std::string& asked, int number)
{
    Fetched fetched = Fetched::yes;
    const ExtractCommand& x = kind.extract;
    if (x.target == Target::in_process) {
        // No child program, nothing on the local screen: the viewer writes the file itself.
        term_flush();
        uint64_t room = room_for_members(temp_dir);
        // A caller who hangs up is not kept for the rest of a member that takes long to
        // reach or to unpack.
        ExtractResult result = extract_in_process(kind, archive, number, member.stored_name,
                                                  work_path_of(member, temp_dir, asked), room, call_is_gone);
        if (result == ExtractResult::stopped)
            door_exit(EXIT_CARRIER_LOST);
        fetched = fetched_of(result);
    } else if (x.target != Target::none) {
        uint64_t room = room_for_members(temp_dir);
        uint64_t listed = listed_size(member);
        if (listed > room)
            fetched = Fetched::no_room;
        else
            fetched = run_archiver(archive, x, member, temp_dir, asked, room, listed);
    } else {
        // No archiver: the screen is put aside and back as around one.
        ScreenAside aside;
    }
    return fetched;
}

}  // namespace

Fetched extract_member(const std::string& archive, const ArchiveKind& kind, const Member& member,
                       const std::string& temp_dir, const std::string& asked, int number)
{
    tell_extracting(member);
    Fetched fetched = unpack_member(archive, kind, member, temp_dir, asked, number);
    term_newline();
    return fetched;
}

Fetched fetch_member(const std::string& archive, const Catalogue& catalogue, const Member& member,
                     const std::string& temp_dir, const std::string& asked, Telling telling)
{
    if (member.encrypted)
        return Fetched::encrypted;
    if (member.continued)
        return Fetched::continued;
    const ArchiveKind& kind = *catalogue.kind;
    int number = catalogue.number_of(member);
    bool kept = number != 0 && number == catalogue.description_number;
    if (!kept && kind.extract.target != Target::in_process && kind.extract.target != Target::none &&
        catalogue.name_is_shared(member))
        return Fetched::same_name;
    std::string path = work_path_of(member, temp_dir, asked);
    // The work directory is the door's: what a killed call left there goes.
    platform::remove_file(path);
    if (telling == Telling::told)
        tell_extracting(member);
    Fetched fetched = Fetched::yes;
    if (kept) {
        // Under the name its unpacking gave it: an archiver writes the stored name.
        std::string written =
            kind.extract.target == Target::in_process ? path : temp_dir + member_file_name(member.stored_name);
        term_flush();
        size_t at = 0;
        std::span<const uint8_t> bytes = catalogue.description;
        bool whole = platform::write_new_file(written, [&]() -> std::optional<std::span<const uint8_t>> {
                         std::span<const uint8_t> run = bytes.subspan(at);
                         at = bytes.size();
                         return run;
                     }) == platform::NewFileEnd::written;
        fetched = whole ? Fetched::yes : Fetched::missing;
    } else {
        fetched = unpack_member(archive, kind, member, temp_dir, asked, number);
    }
    if (telling == Telling::told)
        term_newline();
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

std::string logged_path(const Catalogue& catalogue, const std::string& path)
{
    return catalogue.log_dir.empty() ? path : catalogue.log_dir + member_file_name(path);
}

void read_member(const std::string& archive, const Catalogue& catalogue, const std::string& text,
                 const std::string& temp_dir, const ArchiveOpener& open_archive)
{
    int number = find_member(catalogue, text);
    if (number == 0)
        return;
    const Member& member = catalogue.member(number);
    std::string asked = asked_name(catalogue, number, text);
    std::string file = member_file_name(asked);
    if (const ArchiveKind* kind = open_archive ? member_archive_kind(file) : nullptr; kind != nullptr) {
        if (!open_archive(member, asked, *kind))
            term_puts("That is not an ASCII file!", colour::ERROR);
        return;
    }
    if (has_binary_extension(file)) {
        term_puts("That is not an ASCII file!", colour::ERROR);
        return;
    }
    std::string path = work_path_of(member, temp_dir, asked);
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
        log_write(format_text("  * Displayed [%s]\r\n", logged_path(catalogue, path).c_str()).c_str());
        if (art)
            show_art_file(path.c_str());
        else
            show_text_file(path.c_str());
    } else {
        term_puts("That is not an ASCII file!", colour::ERROR);
    }
}

}  // namespace kestrova
