/*
 * Turns what the caller typed at a member prompt into a catalogue entry, has an outside archiver
 * extract it and pages the result when it looks like text. read_member drives this: find_member
 * rewrites the typed text to the member's name, fetch_member settles where the archiver's output
 * lands, and extract_member builds and runs the command line. The archive type comes from
 * g_session.extractor and the names from the shared catalogue, so both must be filled first.
 * Extraction returns no status; success is judged by whether a plain file appears. WorkFile and
 * ScreenAside undo their effects when their scope ends.
 */
#include "viewer/member.h"

#include "records/session_record.h"
#include "kit/input.h"
#include "kit/names.h"
#include "kit/terminal.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "kit/activity_log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kestrova {

namespace {

constexpr uint8_t ERROR_COLOR = 4;
constexpr uint8_t PROMPT_COLOR = 14;
constexpr size_t TEXT_TEST_BYTES = 255;
constexpr size_t EXTENSION_CHARS = 3;
// Must stay equal to the ZOO case in extractor_for, because fetch_member uses it to choose the
// extract-and-copy route.
constexpr int8_t ZOO_CODE = 5;

// How an archiver is told where to put the member.
enum class Target {
    separate,        // archive, directory, member
    joined,          // archive, directory followed directly by the member's file name
    current_dir,     // archive, member: it extracts into the current directory
};

struct Extractor {
    const char* program;
    const char* name;      // argument 0
    const char* command;   // the first argument, nullptr when there is none
    Target target;
};

// By archive-type code; codes without an archiver have no entry.
const Extractor* extractor_for(int8_t code)
{
    // Static storage keeps the returned pointers valid after the function ends.
    static constexpr Extractor PKXARC{"pkxarc.com", "pkxarc", nullptr, Target::separate};
    static constexpr Extractor PKUNPAK{"pkunpak.exe", "pkunpak", nullptr, Target::separate};
    static constexpr Extractor PAK{"pak.exe", "pak", "e", Target::joined};
    static constexpr Extractor ARC{"arc.exe", "arc", "e", Target::joined};
    static constexpr Extractor PKUNZIP{"pkunzip.exe", "pkunzip", "-x", Target::separate};
    static constexpr Extractor ZOO{"zoo.exe", "zoo", "-e", Target::current_dir};
    static constexpr Extractor LHARC{"lharc.exe", "lharc", "e", Target::separate};
    switch (code) {
    case 0: return &PKXARC;
    case 1: return &PKUNPAK;
    case 2: return &PAK;
    case 3: return &ARC;
    case 4: return &PKUNZIP;
    case 5: return &ZOO;
    case 6:
    case 9:
    case 10: return &LHARC;
    // Codes 7 and 8 land here too. extract_member then starts nothing, and read_member reports the
    // absent file.
    default: return nullptr;
    }
}

bool all_digits(const char* text)
{
    if (*text == '\0')
        return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// The member number a text of digits gives, or 0 when it is none.
int member_number(const char* digits)
{
    long value = 0;
    // Stops once the value passes CATALOGUE_SIZE, so a long run of digits cannot overflow; the
    // range test below then turns it into 0. Leading zeros do no harm: "007" gives 7.
    for (const char* p = digits; *p != '\0' && value <= CATALOGUE_SIZE; ++p)
        value = value * 10 + (*p - '0');
    return value >= 1 && value <= member_count ? int(value) : 0;
}

bool has_binary_extension(const std::string& file_name)
{
    size_t dot = file_name.find('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = file_name.substr(dot + 1, EXTENSION_CHARS);
    // Exactly three characters are required because the list is searched as one string: the "c" of
    // "notes.c" would otherwise be found inside "com".
    if (extension.size() != EXTENSION_CHARS)
        return false;
    to_lower_ascii(extension.data());
    return std::strstr(BINARY_EXTENSIONS, extension.c_str()) != nullptr;
}

// The current directory and temp_dir written alike, so a ZOO member lies where it is read.
bool temp_dir_is_current_dir(const char* temp_dir)
{
    std::string dir = platform::native_path(temp_dir);
    return dir.empty() || dir == "./" || dir == platform::current_dir_text();
}

// Work files of commands under way, deleted at the door's end should it come first.
std::vector<std::string>& pending_work_files()
{
    // The vector is never destroyed, so the exit handler can still walk it whatever the order of
    // static destruction.
    static std::vector<std::string>* files = [] {
        std::atexit([] {
            for (const std::string& path : pending_work_files())
                platform::remove_file(path);
        });
        return new std::vector<std::string>;
    }();
    return *files;
}

class SystemPrograms : public ChildPrograms {
public:
    std::optional<std::string> find(const std::string& name) override { return platform::find_program(name); }
    int run(const std::string& path, const std::vector<std::string>& argv) override
    {
        return platform::run_program(path, argv);
    }
    int run_batch(const std::string& file, const std::vector<std::string>& args) override
    {
        return platform::run_batch(file, args);
    }
};

// Not owned: a replacement must outlive its use, until another pointer or nullptr is set.
ChildPrograms* replaced_programs = nullptr;

}  // namespace

ChildPrograms& child_programs()
{
    static SystemPrograms system_programs;
    return replaced_programs != nullptr ? *replaced_programs : system_programs;
}

void set_child_programs(ChildPrograms* replacement) { replaced_programs = replacement; }

int run_found_program(const std::string& program, const std::vector<std::string>& argv)
{
    std::optional<std::string> path = child_programs().find(program);
    return path ? child_programs().run(*path, argv) : -1;
}

// The path is registered before the file exists, so an exit halfway through extraction still
// deletes it. Whatever lies at the path is deleted in the end, so callers check for an existing
// file before constructing one.
WorkFile::WorkFile(std::string path) : path_(std::move(path)) { pending_work_files().push_back(path_); }

WorkFile::~WorkFile()
{
    platform::remove_file(path_);
    std::vector<std::string>& pending = pending_work_files();
    auto it = std::find(pending.rbegin(), pending.rend(), path_);
    // A reverse iterator's base() is one element further on, hence the next(): for a match at
    // index 1, it.base() is index 2 and next(it).base() is index 1. One entry goes, the newest
    // with this path.
    if (it != pending.rend())
        pending.erase(std::next(it).base());
}

ScreenAside::ScreenAside()
{
    scr_wherexy(col_, row_);
    scr_save();
    // Rows are counted from 1 by the cursor calls and from 0 here. On a 25-row screen with the
    // cursor on row 20, the window starts at 19 and scrolls 25 + 1 - 20 = 6 lines, its full
    // height, which blanks it.
    scr_scroll(0, row_ - 1, platform::SCREEN_COLS - 1, platform::SCREEN_ROWS - 1, platform::SCREEN_ROWS + 1 - row_, 0);
}

ScreenAside::~ScreenAside()
{
    scr_restore();
    scr_gotoxy(col_, row_);
}

std::string member_file_name(const char* member)
{
    const char* last = member;
    for (const char* p = member; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            last = p + 1;
    std::string name(last);
    if (name == "." || name == "..")
        name.clear();
    return name;
}

bool is_plain_file(const std::string& path)
{
    return platform::file_kind(path, false) == platform::FileKind::regular;
}

void say_cannot_access(const std::string& path)
{
    term_puts("Cannot access ", ERROR_COLOR);
    term_puts(path.c_str(), PROMPT_COLOR);
}

int find_member(MemberText& text)
{
    int number = all_digits(text) ? member_number(text) : 0;
    if (number != 0)
        std::strcpy(text, catalogue[number - 1].name);
    // Tested after a number has been replaced by its name, so a listed name holding a wildcard is
    // refused as well.
    if (std::strpbrk(text, "*?") != nullptr) {
        term_puts("No wildcards allowed!", ERROR_COLOR);
        return 0;
    }
    // Digits that are no valid member number are still tried as a name, so a member called "2024"
    // can be found in a short archive. Both sides are lowered in place, and the first of several
    // equal names wins.
    if (number == 0) {
        to_lower_ascii(text);
        for (int i = 0; i < member_count && number == 0; ++i)
            if (std::strcmp(to_lower_ascii(catalogue[i].name), text) == 0)
                number = i + 1;
    }
    // A listed name ending in a slash, as a folder's does, has no file part and is refused here.
    if (number == 0 || member_file_name(text).empty()) {
        term_puts("That file is not listed!", ERROR_COLOR);
        return 0;
    }
    return number;
}

bool is_text_file(const char* path)
{
    std::optional<std::vector<uint8_t>> head = platform::read_file_prefix(path, TEXT_TEST_BYTES);
    // An empty file counts as text, since it holds no NUL.
    return head && std::find(head->begin(), head->end(), 0) == head->end();
}

void extract_member(const char* archive, const char* member, const char* temp_dir)
{
    char copy[MEMBER_NAME_FIELD];
    std::snprintf(copy, sizeof copy, "%s", member);
    name_capitalize(copy);
    if (copy[0] == '-')
        copy[0] = '?';   // never an option to the archiver
    term_prompt(format_text("Extracting [%s] ...", copy).c_str(), PROMPT_COLOR);
    {
        // The inner block puts the local screen back before the newline below is written;
        // otherwise the restore would wipe that out.
        ScreenAside aside;
        if (const Extractor* x = extractor_for(g_session.extractor)) {
            std::vector<std::string> argv{x->name};
            if (x->command != nullptr)
                argv.emplace_back(x->command);
            argv.emplace_back(archive);
            // For code 4 the arguments become pkunzip, -x, the archive, temp_dir, the member. For
            // code 2 they are pak, e, the archive, and temp_dir with the file name attached, so
            // temp_dir must end in a separator.
            switch (x->target) {
            case Target::separate:
                argv.emplace_back(temp_dir);
                argv.emplace_back(copy);
                break;
            case Target::joined:
                // Only the file name joins the directory: "../" in a member's name must not
                // point the archiver outside the work directory.
                argv.push_back(std::string(temp_dir) + member_file_name(copy));
                break;
            case Target::current_dir: argv.emplace_back(copy); break;
            }
            // The exit status is dropped; callers look for the file instead.
            run_found_program(x->program, argv);
        }
    }
    term_newline();
}

void fetch_member(const char* archive, const char* member, const char* temp_dir, const std::string& work_path)
{
    if (g_session.extractor != ZOO_CODE) {
        extract_member(archive, member, temp_dir);
        return;
    }
    std::string file = member_file_name(member);
    // The output already lies at work_path here. Going on would copy the file onto itself.
    if (temp_dir_is_current_dir(temp_dir)) {
        extract_member(archive, member, temp_dir);
        return;
    }
    if (platform::file_exists(file))
        return;   // not ours: never shown or sent in the member's place
    // Made only after the existence test above, because its destructor deletes the file of that
    // name in the current directory.
    WorkFile extracted(file);
    extract_member(archive, member, temp_dir);
    if (is_plain_file(file))
        platform::copy_file(file, work_path);
}

void read_member(const char* archive, MemberText& text, const char* temp_dir)
{
    if (find_member(text) == 0)
        return;
    std::string file = member_file_name(text);
    if (has_binary_extension(file)) {
        term_puts("That is not an ASCII file!", ERROR_COLOR);
        return;
    }
    std::string path = std::string(temp_dir) + file;
    // Refused before WorkFile is made, which would delete the file already there; it could also be
    // taken for the extracted member.
    if (platform::file_exists(path)) {
        say_cannot_access(path);
        term_newline();
        return;
    }
    WorkFile work(path);
    fetch_member(archive, text, temp_dir, path);
    // Catches every way extraction can come to nothing: no archiver for the code, program not
    // found, a failed run, or something other than a regular file.
    if (!is_plain_file(path)) {
        say_cannot_access(path);
        term_newline();
        return;
    }
    if (is_text_file(path.c_str())) {
        term_newline();
        log_write(format_text("  * Displayed [%s]\r\n", path.c_str()).c_str());
        show_text_file(path.c_str());
    } else {
        term_puts("That is not an ASCII file!", ERROR_COLOR);
    }
}

}  // namespace kestrova
