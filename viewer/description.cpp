/*
 * Finds the description file packed in an archive, extracts it unannounced, keeps its bytes in the
 * catalogue and shows it page by page. An archive without one, or with one that is too large or
 * cannot be fetched, is passed over without a message.
 */
#include "viewer/description.h"

#include "kit/activity_log.h"
#include "kit/colours.h"
#include "kit/input.h"
#include "kit/terminal.h"
#include "platform/files.h"
#include "records/letter_case.h"
#include "viewer/member_actions.h"

namespace kestrova {

namespace {

// The names a description goes by, in the order they are looked for.
constexpr const char* DESCRIPTION_NAMES[] = {"file_id.diz", "desc.sdi"};

}  // namespace

// The names form the outer loop, so file_id.diz wins wherever it stands. The result points into
// the catalogue's members and is null if none matches.
const Member* description_member(const Catalogue& catalogue)
{
    for (const char* name : DESCRIPTION_NAMES)
        for (const Member& m : catalogue.members)
            if (to_lower_ascii(m.stored_name) == name)
                return &m;
    return nullptr;
}

void show_description(const std::string& archive_path, Catalogue& catalogue, const std::string& temp_dir,
                      int16_t& lines)
{
    const Member* member = description_member(catalogue);
    if (member == nullptr || member->size < 0 || member->size > DESCRIPTION_MAX_BYTES)
        return;
    std::string path = work_path_of(*member, temp_dir);
    // The inner block deletes the work file before paging starts, where the caller may stop.
    std::optional<std::vector<uint8_t>> bytes;
    {
        WorkFile work(path);
        if (fetch_member(archive_path, catalogue, *member, temp_dir, {}, Telling::quiet) != Fetched::yes)
            return;
        // Reading one byte past the maximum reveals a file larger than its listed size claimed.
        bytes = platform::read_file_prefix(path, size_t(DESCRIPTION_MAX_BYTES) + 1);
    }
    if (!bytes || bytes->size() > size_t(DESCRIPTION_MAX_BYTES))
        return;
    catalogue.description_number = catalogue.number_of(*member);
    catalogue.description = std::move(*bytes);

    std::vector<std::string> shown = description_lines(catalogue.description);
    if (shown.empty())
        return;
    term_puts(format_text("\n  Description (%s)\n", member->shown_name.c_str()).c_str(), colour::GREEN);
    for (const std::string& line : shown) {
        int code = page_check(lines);
        ++lines;
        if (is_stop_code(code)) {
            term_newline();
            return;
        }
        term_puts((line.empty() ? std::string("\n") : "  " + line + "\n").c_str(), colour::CYAN);
    }
}

}  // namespace kestrova
