// Reading a member: finding it in the catalogue, extracting it with the archiver of the
// archive type, and paging it to the caller when it is text. The pieces that downloads
// and the marked-file archive share live here too: the work file of a member, the
// archivers' command lines and the child programs.
#pragma once

#include "viewer/readers/catalogue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// A member with one of these extensions is never extracted for reading.
constexpr const char* BINARY_EXTENSIONS = "com.exe.arc.zip.zoo.lzh.pka.pak.obj.000.ovl";

// The caller's entry at a member prompt; after find_member it holds the member's whole name.
using MemberText = char[MEMBER_NAME_FIELD];

// The member number 1..member_count that text names (a number, or a name compared in lower
// case), or 0 after telling the caller why not. A number is replaced by the member's name.
int find_member(MemberText& text);

// No NUL byte in the first 255 bytes; false when the file cannot be opened.
bool is_text_file(const char* path);

// Run the archiver of the archive type to extract member into temp_dir (the current
// directory for ZOO), with the local screen put aside while it runs.
void extract_member(const char* archive, const char* member, const char* temp_dir);

// The read command: find the member, extract it, page it when it is text, delete it.
void read_member(const char* archive, MemberText& text, const char* temp_dir);

// The name of a member's file in a work directory: the part of its name after the last
// "/" or "\" (archives made on MS-DOS use "\"). Empty when that part is empty, "." or "..",
// for such a member has no file of its own.
std::string member_file_name(const char* member);

// Put member's file at work_path (temp_dir + its file name). A ZOO member is extracted into
// the current directory and copied; when a file of its name already lies there, nothing is
// extracted and work_path stays missing.
void fetch_member(const char* archive, const char* member, const char* temp_dir, const std::string& work_path);

// An existing regular file that is no symbolic link: the only kind the door reads or sends.
bool is_plain_file(const std::string& path);

// "Cannot access " and the path, for a member file that is missing or was there before.
void say_cannot_access(const std::string& path);

// A file the door makes in a work directory for one command. It is deleted when the
// command ends, and also when the door ends in the middle of it (carrier loss, inactivity,
// the break key), so that no work file outlives the command that made it.
class WorkFile {
public:
    explicit WorkFile(std::string path);
    ~WorkFile();
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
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
class ChildPrograms {
public:
    virtual ~ChildPrograms() = default;
    // By its exact name, case-blind, in the current directory and then along PATH.
    virtual std::optional<std::string> find(const std::string& name) = 0;
    // argv[0] included; the exit status, -1 when it could not be started.
    virtual int run(const std::string& path, const std::vector<std::string>& argv) = 0;
    // /bin/sh FILE ARGS..., each argument on its own.
    virtual int run_batch(const std::string& file, const std::vector<std::string>& args) = 0;
};

ChildPrograms& child_programs();
// nullptr puts the real ones back.
void set_child_programs(ChildPrograms* replacement);

// Find program and run it with argv; -1 when it is nowhere to be found.
int run_found_program(const std::string& program, const std::vector<std::string>& argv);

}  // namespace kestrova
