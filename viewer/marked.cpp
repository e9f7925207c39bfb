#include "viewer/marked.h"

#include "records/session_record.h"
#include "kit/names.h"
#include "kit/terminal.h"
#include "platform/paths.h"
#include "kit/activity_log.h"
#include "viewer/download.h"
#include "viewer/member.h"
#include "viewer/readers/catalogue.h"

#include <vector>

namespace kestrova {

namespace {

constexpr uint8_t ERROR_COLOR = 4;
constexpr uint8_t PROMPT_COLOR = 14;
constexpr int8_t ZOO_CODE = 5;
constexpr int8_t SFX_EXE_CODE = 9;
constexpr int8_t SFX_COM_CODE = 10;

// How a packer is told which file to move into the archive.
enum class Source {
    work_path,   // temp_dir + the member's file name
    bare_name,   // the file name alone: it lies in the current directory
};

struct Packer {
    const char* program;
    const char* name;   // argument 0
    const char* mode;   // the move mode
    Source source;
};

const Packer* packer_for(int8_t code)
{
    static constexpr Packer PKARC{"pkarc.com", "pkarc", "m", Source::work_path};
    static constexpr Packer PKPAK{"pkpak.exe", "pkpak", "m", Source::work_path};
    static constexpr Packer PAK{"pak.exe", "pak", "m", Source::work_path};
    static constexpr Packer ARC{"arc.exe", "arc", "m", Source::work_path};
    static constexpr Packer PKZIP{"pkzip.exe", "pkzip", "-m", Source::work_path};
    static constexpr Packer ZOO{"zoo.exe", "zoo", "-M", Source::bare_name};
    static constexpr Packer LHARC{"lharc.exe", "lharc", "m", Source::work_path};
    switch (code) {
    case 0: return &PKARC;
    case 1: return &PKPAK;
    case 2: return &PAK;
    case 3: return &ARC;
    case 4: return &PKZIP;
    case 5: return &ZOO;
    case 6:
    case 9:
    case 10: return &LHARC;
    default: return nullptr;
    }
}

// Extract one marked member and move it into the temporary archive.
void add_marked_member(const char* archive, const char* member, const char* temp_dir,
                       const std::string& temporary_archive)
{
    std::string file = member_file_name(member);
    if (file.empty()) {
        term_puts("That file is not listed!", ERROR_COLOR);
        term_newline();
        return;
    }
    std::string work_path = std::string(temp_dir) + file;
    bool in_current_dir = g_session.extractor == ZOO_CODE;
    std::string place = in_current_dir ? file : work_path;
    if (platform::file_exists(place)) {
        say_cannot_access(place);
        term_newline();
        return;
    }
    // Moved into the archive, normally; deleted here when the packer left it.
    WorkFile extracted(place);
    extract_member(archive, member, temp_dir);
    if (const Packer* p = packer_for(g_session.extractor)) {
        ScreenAside aside;
        run_found_program(p->program, {p->name, p->mode, temporary_archive, p->source == Source::bare_name ? file : work_path});
    }
    log_write(format_text("    - %s%s\r\n", temp_dir, file.c_str()).c_str());
}

}  // namespace

std::string temporary_archive_name(int8_t code)
{
    const char* extension = code == SFX_EXE_CODE || code == SFX_COM_CODE ? default_extension(6) : default_extension(code);
    return std::string(TEMPORARY_ARCHIVE_STEM) + extension;
}

void download_marked(const char* archive, const uint8_t* mark_table, const char* temp_dir)
{
    term_puts("\nCreating temporary archive ...\n", PROMPT_COLOR);
    log_write("  * Created archive with contents:\r\n");
    std::string name = temporary_archive_name(g_session.extractor);
    std::string temporary_archive = std::string(temp_dir) + name;
    // One left by a door that ended during a download would add its members to these.
    platform::remove_file(temporary_archive);
    WorkFile building(temporary_archive);
    for (int slot = 0; slot < MARK_TABLE_SIZE && slot < member_count; ++slot)
        if (mark_table[slot] != 0)
            add_marked_member(archive, catalogue[slot].name, temp_dir, temporary_archive);
    download_member("", name.c_str(), temp_dir);
}

}  // namespace kestrova
