#include "viewer/marked.h"

#include "kit/activity_log.h"
#include "kit/colours.h"
#include "kit/terminal.h"
#include "platform/paths.h"
#include "records/archive_kinds.h"
#include "records/session_record.h"
#include "viewer/download.h"
#include "viewer/member_actions.h"

namespace kestrova {

namespace {


// Extract one marked member and move it into the temporary archive.
void add_marked_member(const std::string& archive, const Catalogue& catalogue, const Member& member,
                       const std::string& temp_dir, const std::string& temporary_archive)
{
    std::string file = member_file_name(member.shown_name);
    std::string work_path = temp_dir + file;
    // Moved into the archive, normally; deleted here when the packer left it.
    WorkFile extracted(work_path);
    Fetched fetched = fetch_member(archive, catalogue, member, temp_dir);
    if (fetched != Fetched::yes && fetched != Fetched::missing) {
        // The archive would not give it (an encrypted member, say): the caller is told,
        // and it is not in the archive's contents.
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
        platform::ChildSpec child;
        std::string source = work_path;
        std::string into = temporary_archive;
        if (p.source == Source::bare_name) {
            child.cwd = temp_dir;
            source = file;
            into = platform::absolute_path(temporary_archive);
        }
        child.argv = {p.archiver.name, p.archiver.command, into, source};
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
