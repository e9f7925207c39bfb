// Archives within archives: a member that is an archive of a kind the door reads is opened in
// its place, with its own listing and menu. While the caller is inside it, an inner archive
// lives in a directory of its own in the call's work directory, named for its depth:
//
//   KESTRTMP.2/archive/INNER.LZH   the inner archive, alone in its directory
//   KESTRTMP.2/work/               the work directory of its members
//
// so that no member's file, of any level, ever meets an archive or another level's files.
// The directory goes when the caller leaves the archive and when the door ends; after a
// call that was killed, the next start clears it with every other KESTRTMP.* name.
#pragma once

#include "platform/files.h"
#include "records/archive_kinds.h"

#include <string>

namespace kestrova {

// The archive the caller named is 1 deep; three more inside it may be opened.
constexpr int MOST_NESTED = 4;

// Between the names of a path of archives as the caller knows it: OUTER.ZIP > INNER.LZH.
constexpr const char* NESTED_PATH_SEPARATOR = " > ";

// The kind a member's file name chooses as the front end chooses one for an archive's name
// (its letters lowered): a kind the door reads; nullptr when no kind's text occurs in it.
const ArchiveKind* member_archive_kind(const std::string& file_name);

// Whether the file's bytes are an archive of kind: they pass the kind's test on the file's
// head, and its catalogue reader finds a first member in them (or finds the headers
// encrypted, or cannot be loaded here: the listing then says so). Nothing is shown.
bool holds_archive(platform::InputFile& file, const ArchiveKind& kind);

// The directory of an inner archive depth deep, in the work directory temp_dir: made empty
// (whatever a killed call left of that name goes first), removed with everything in it when
// this ends, or when the door ends before.
class InnerArchivePlace {
public:
    InnerArchivePlace(const std::string& temp_dir, int depth);
    ~InnerArchivePlace();
    InnerArchivePlace(const InnerArchivePlace&) = delete;
    InnerArchivePlace& operator=(const InnerArchivePlace&) = delete;

    // Whether both its directories could be made.
    bool ready() const { return ready_; }
    const std::string& dir() const { return dir_; }
    // Where the inner archive is put, and where its members are; each with its separator.
    const std::string& archive_dir() const { return archive_dir_; }
    const std::string& work_dir() const { return work_dir_; }

private:
    std::string dir_;
    std::string archive_dir_;
    std::string work_dir_;
    bool ready_ = false;
    int cleanup_ = 0;
};

}  // namespace kestrova
