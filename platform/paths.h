// File names and paths on Linux for a system written for a case-blind file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova::platform {

// A backslash read from the command line or a configuration file is a separator too.
std::string native_path(std::string_view path);

// The one lookup behind every open, exists-test, delete and exec: the path as written when
// it exists, otherwise each component matched without regard to letter case, and a
// component with code page 437 letters also as those letters in UTF-8. Components that
// match nothing keep the spelling given, so a file to be created gets that spelling.
std::string resolve_path(std::string_view path);

bool file_exists(std::string_view path);        // a regular file or a directory
bool is_directory(std::string_view path);

// What a path names; a symbolic link is followed unless asked not to.
enum class FileKind { missing, directory, regular, other, link };
FileKind file_kind(std::string_view path, bool follow_links = true);
bool remove_file(std::string_view path);
// Make a directory (one level) unless it is there; false when it is not there afterwards.
bool make_directory(std::string_view path);

// The names in a directory (found as resolve_path finds it), "." and ".." left out, in
// no particular order; empty when it cannot be read.
std::vector<std::string> directory_entries(std::string_view dir);

// Absolute path of the running program.
std::string own_path();

// The current directory with a trailing separator.
std::string current_dir_text();

// The resolved path, made absolute against the current directory when it is relative.
std::string absolute_path(std::string_view path);

}  // namespace kestrova::platform
