#include "viewer/marked.h"

#include "kit/activity_log.h"
#include "kit/colours.h"
#include "kit/terminal.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "records/archive_kinds.h"
#include "records/session_record.h"
#include "viewer/download.h"
#include "viewer/member_actions.h"

#include <algorithm>

namespace kestrova {

namespace {


uint64_t file_size(const std::string& path)
{
    return is_plain_file(path) ? uint64_t(platform::InputFile(path).size()) : 0;
}

// Extract one marked member and move it into the temporary archive.
void add_marked_member(const std::string& archive, const Catalogue& catalogue, const Member& member,
                       const std::string& temp_dir, const std::string& temporary_archive)
{
    std::string work_path = work_path_of(member, temp_dir);
    std::string file = member_file_name(work_path);
    // Moved into the archive, normally; deleted here when the packer left it.
    WorkFile extracted(work_path);
    Fetched fetched = fetch_member(archive, catalogue, member, temp_dir);
    if (fetched != Fetched::yes) {
        // The archive would not give it (an encrypted member, say): the caller is told
        // which member is not in the archive's contents, and why.
        term_prompt(format_text("Left out [%s]: ", member.shown_name.c_str()).c_str(), colour::PROMPT);
        say_not_fetched(fetched, work_path);
        term_newline();
        return;
    }
    // The packer of the default archiver: the kind of the record's code, whatever kind the
    // member came from.
    const ArchiveKind* packer = record_kind(g_session.extractor);
    if (packer != nullptr && packer->pack.archiver.program != nullptr) {
        const PackCommand& p = packer->pack;
        ScreenAside aside;
        platform::ChildPlan child;
        // The member as it lies on the disk: the archiver made its name's letters, which
        // need not be those the catalogue shows.
        std::string source = platform::resolve_path(work_path);
        std::string into = temporary_archive;
        if (p.source == Source::bare_name) {
            child.cwd = temp_dir;
            source = member_file_name(source);
            into = platform::absolute_path(temporary_archive);
        }
        child.argv = {p.archiver.name, p.archiver.command, into, source};
        child.limits = call_limits();
        // The archive grows by the member and a little: no more than that, nor past the room.
        uint64_t grown = with_size_margin(file_size(temporary_archive) + file_size(work_path));
        child.limits.file_bytes = std::max<uint64_t>(1, std::min(grown, room_for_members(temp_dir)));
        run_found_program(p.archiver.program, child);
    }
    log_write(format_text("    - %s\r\n", logged_path(catalogue, temp_dir + file).c_str()).c_str());
}

}  // namespace

std::string temporary_archive_name(int8_t code)
{
    return std::string(TEMPORARY_ARCHIVE_STEM) + temporary_archive_extension(code);
}

void download_marked(const std::string& archive, const Catalogue& catalogue, const std::vector<bool>& marked,
                     const std::string& temp_dir)
{
    term_puts("\nCreating temporary archive ...\n", colour::PROMPT);
    log_write("  * Created archive with contents:\r\n");
    std::string name = temporary_archive_name(g_session.extractor);
    std::string temporary_archive = temp_dir + name;
    // One left by a door that ended during a download would add its members to these.
    platform::remove_file(temporary_archive);
    WorkFile building(temporary_archive);
    for (int n = 1; n <= catalogue.count() && size_t(n - 1) < marked.size(); ++n)
        if (marked[size_t(n - 1)])
            add_marked_member(archive, catalogue, catalogue.member(n), temp_dir, temporary_archive);
    download_work_file(temporary_archive, name, logged_path(catalogue, temporary_archive));
}

}  // namespace kestrova
