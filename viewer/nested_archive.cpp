#include "viewer/nested_archive.h"

#include "kit/door_exit.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "records/letter_case.h"
#include "records/session_record.h"
#include "viewer/marked.h"
#include "viewer/readers/archive_reading.h"

namespace kestrova {

namespace {

// A code of no archive type: what archive_code_by_name keeps when no text of the door's own
// kinds occurs in a name.
constexpr int8_t NO_ARCHIVE_TYPE = 7;
static_assert(archive_kind(NO_ARCHIVE_TYPE) == nullptr);

// Takes the first member and stops the reading there.
class FirstMember : public MemberSink {
public:
    bool take(Member) override
    {
        found = true;
        return false;
    }
    bool found = false;
};

}  // namespace

bool holds_archive(platform::InputFile& file, const ArchiveKind& kind)
{
    ArchiveStart start;
    if (!archive_signature(file, kind, start))
        return false;
    FirstMember first;
    ReadEnd end = read_catalogue(file, kind, first);
    return first.found || end == ReadEnd::encrypted || end == ReadEnd::no_reader;
}

const ArchiveKind* member_archive_kind(const std::string& file_name)
{
    std::string name = to_lower_ascii(file_name);
    if (archive_code_by_name(name, NO_ARCHIVE_TYPE) == NO_ARCHIVE_TYPE)
        return archive_kind_by_name(name, NO_ARCHIVE_TYPE);   // one of the later kinds, by its end
    return archive_kind_by_name(name, archive_code_by_name(name, g_session.extractor));
}

InnerArchivePlace::InnerArchivePlace(const std::string& temp_dir, int depth)
    : dir_(temp_dir + TEMPORARY_ARCHIVE_STEM + "." + std::to_string(depth)),
      archive_dir_(dir_ + "/archive/"),
      work_dir_(dir_ + "/work/")
{
    platform::remove_tree(dir_);
    cleanup_ = at_door_end([dir = dir_] { platform::remove_tree(dir); });
    ready_ = platform::make_directory(dir_) && platform::make_directory(archive_dir_) &&
             platform::make_directory(work_dir_);
}

InnerArchivePlace::~InnerArchivePlace()
{
    platform::remove_tree(dir_);
    cancel_at_door_end(cleanup_);
}

}  // namespace kestrova
