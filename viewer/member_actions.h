// Reading a member: finding it in the catalogue, extracting it with the archiver of its
// kind, and paging it to the caller when it is text. The pieces that downloads and the
// marked-file archive share live here too: the work file of a member, the archivers'
// command lines and the child programs.
#pragma once

#include "platform/child_program.h"
#include "viewer/listing.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// A member whose extension is that of one of the door's own archive kinds (the .exe and .com
// of the self-extracting programs among them), or one of these, is never extracted for reading.
constexpr const char* OTHER_BINARY_EXTENSIONS[] = {"pka", "obj", "000", "ovl"};

// The longest entry a member prompt takes.
constexpr int MEMBER_TEXT_CHARS = 13;

// The member number 1..count that text names (a number, or a name compared without regard
// to the case of A to Z), or 0 after telling the caller why not.
int find_member(const Catalogue& catalogue, const std::string& text);

// No NUL byte in the first 255 bytes; false when the file cannot be opened.
bool is_text_file(const std::string& path);

// The name of a member's file in a work directory: the part of its name after the last
// "/" or "\" (archives made on MS-DOS use "\"). Empty when that part is empty, "." or "..",
// for such a member has no file of its own.
std::string member_file_name(const std::string& member);

// The name a command works on a member under: the member's shown name when the caller gave
// its number, else what the caller typed (compared without regard to case, kept as typed).
// The member's work file and the log line carry it.
std::string asked_name(const Catalogue& catalogue, int number, const std::string& typed);

// Where the member's file lies in the work directory: the file name of the name it was
// asked for by (the shown name when none is given).
std::string work_path_of(const Member& member, const std::string& temp_dir, const std::string& asked = {});

// How fetching a member ended.
enum class Fetched {
    yes,             // its file is at its work path, a plain file
    missing,         // no such file afterwards: "Cannot access " and the path
    encrypted,       // "This member is encrypted"
    continued,       // "This member continues in another volume"
    cannot_unpack,   // damaged data, or a method libarchive cannot unpack: "This member cannot be unpacked"
    no_room,         // more than the free space: "Not enough free space for this member"
    same_name,       // an archiver that is given the name alone would take another member of
                     // the name: "Another member has this name: it cannot be extracted"
};

// Whether the caller is told that a member is being extracted ("Extracting [Name] ...").
enum class Telling { told, quiet };

// Put the member's file at its work path, with the local screen put aside while the
// archiver runs. A file left there by a call that was killed is removed first (a symbolic
// link is removed, never followed). An encrypted member, or one that goes on in another
// volume, is refused as the catalogue says, before any extraction; so is a member whose
// name another member shares when the kind's archiver is handed names (a kind the viewer
// unpacks itself takes the member at its place in the archive). The archive's description,
// whose bytes the catalogue holds, is written from them: no archiver runs for it again.
Fetched fetch_member(const std::string& archive, const Catalogue& catalogue, const Member& member,
                     const std::string& temp_dir, const std::string& asked = {}, Telling telling = Telling::told);

// What the caller is told of a member that was not fetched; nothing for Fetched::yes.
void say_not_fetched(Fetched why, const std::string& path);

// Opens a member that is an archive in place of reading it, handed the member, the name it
// was asked by and the kind its name chooses; false when its bytes are no archive of that
// kind (it is then no text either).
using ArchiveOpener = std::function<bool(const Member& member, const std::string& asked, const ArchiveKind& kind)>;

// The read command: find the member, extract it, page it when it is text, delete it. With
// an opener, a member whose name chooses a kind the door reads is handed to it instead.
void read_member(const std::string& archive, const Catalogue& catalogue, const std::string& text,
                 const std::string& temp_dir, const ArchiveOpener& open_archive = {});

// A work file's path (the work directory and a member's file name) as the activity log
// names it: for an archive inside another, the path of archives the caller went down.
std::string logged_path(const Catalogue& catalogue, const std::string& path);

// An existing regular file that is no symbolic link: the only kind the door reads or sends.
bool is_plain_file(const std::string& path);

// "Cannot access " and the path, for a member file that is missing.
void say_cannot_access(const std::string& path);

// A file the door makes in a work directory for one command. It is deleted when the
// command ends, and also when the door ends in the middle of it (carrier loss, inactivity,
// the break key, a hang-up signal), so that no work file outlives the command that made it.
class WorkFile {
public:
    explicit WorkFile(std::string path);
    ~WorkFile();
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int cleanup_ = 0;
};

// The local screen put aside around a child program: cursor and screen saved, the screen
// blanked from the cursor's row to the bottom, status rows included; all put back after.
class ScreenAside {
public:
    ScreenAside();
    ~ScreenAside();
    ScreenAside(const ScreenAside&) = delete;
    ScreenAside& operator=(const ScreenAside&) = delete;

private:
    int col_ = 1;
    int row_ = 1;
};

// The viewer's child programs: the archivers and the transfer program. Tests put a
// recording stand-in in place.
platform::ChildPrograms& child_programs();
// nullptr puts the system's back.
void set_child_programs(platform::ChildPrograms* replacement);

// What every child of the call may take: the call's time left, as its wall-clock deadline and
// its processor time.
platform::ChildLimits call_limits();

// No member is written that would leave less than this free on the work directory's file
// system, which other nodes and the BBS share.
constexpr uint64_t FREE_SPACE_RESERVE = 16 * 1024 * 1024;
// The bytes a member may take in temp_dir: its free space less the reserve.
uint64_t room_for_members(const std::string& temp_dir);
// A file-size limit for a file of size bytes that an archiver writes: an eighth more, and
// 64 KB.
uint64_t with_size_margin(uint64_t size);

// Find program and run child with it (child.program is filled in); -1 when it is nowhere to
// be found. Output waiting for the caller goes out first.
int run_found_program(const std::string& program, platform::ChildPlan child);

// Run the kind's extracting archiver for member into temp_dir, or, for a kind the viewer
// unpacks itself, unpack it at its work path, bounded by its declared size and the room for
// members in temp_dir: the member at place number of the archive (1 for the first member
// listed), or with number 0 the first of its stored name. A member whose listed size is more
// than that room is refused before any archiver runs; an archiver's file is limited to the
// listed size with its margin (and the room), and one that reached the limit is removed. Why
// the archive would not give the member; Fetched::yes when it did or an archiver ran (whose
// work only the file it leaves tells).
Fetched extract_member(const std::string& archive, const ArchiveKind& kind, const Member& member,
                       const std::string& temp_dir, const std::string& asked = {}, int number = 0);

}  // namespace kestrova
