// How the converter reaches WildCat's files: read-only, at fixed offsets, and only when
// the name is a plain file.
#pragma once

#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::converter {

enum class WildcatFile { missing, plain, other };

// What stands under a name: nothing (or a directory), a regular file, or something else
// (a pipe or a device), which would block the open or never end and so is never read.
WildcatFile wildcat_file_kind(std::string_view path);

// A WildCat file opened for reading; closed (is_open false) unless it is a regular file.
platform::InputFile open_wildcat_file(std::string_view path);

// Exactly n bytes at an absolute offset; false when the file holds fewer.
bool read_at(platform::InputFile& file, int64_t offset, uint8_t* buf, size_t n);

// CONFIGWC.BBS keeps a directory as a length byte and up to 67 characters, closed by a
// separator. The data file is that directory followed by file_name; an empty directory
// means the current one.
constexpr size_t DIRECTORY_FIELD_SIZE = 68;
std::string wildcat_data_path(const uint8_t* directory_field, std::string_view file_name);

// The end-of-file mark of MS-DOS text files.
constexpr char CTRL_Z = 26;

// Decimal value as the C library reads one: leading white space, a sign, digits up to the
// first other character; held to the range of 32-bit numbers.
long leading_number(std::string_view text);

// One progress line on the console (the line feed is added).
void console_line(std::string_view text);

}  // namespace kestrova::converter
