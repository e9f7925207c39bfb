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

// WildCat's configuration, in the current directory. The parts read:
//
//    offset  size
//    +------+-----+------------------------------------------+
//    |  815 |  68 | USERFILE.DAT directory: length + text    |
//    |  883 |  68 | NODEINFO.DAT directory: length + text    |
//    | 6627 | 100 | 50 x i16 daily kilobyte limits           |
//    | 6727 | 100 | 50 x i16 daily file limits               |
//    | 6827 | 100 | 50 x i16 security levels                 |
//    |11626 |   1 | serial-port number                       |
//    +------+-----+------------------------------------------+
//
// Entry i of either limit table belongs to entry i of the level table.
constexpr const char* CONFIGWC = "configwc.bbs";
namespace configwc {
constexpr int64_t USER_DIRECTORY = 815;
constexpr int64_t NODE_DIRECTORY = 883;
constexpr int64_t TABLES = 6627;
constexpr size_t LEVEL_COUNT = 50;
constexpr size_t KBYTE_LIMITS = 0;   // from TABLES
constexpr size_t FILE_LIMITS = 2 * LEVEL_COUNT;
constexpr size_t LEVELS = 4 * LEVEL_COUNT;
constexpr size_t TABLES_SIZE = 6 * LEVEL_COUNT;
constexpr int64_t PORT = 11626;
}  // namespace configwc

// The path of a data file whose directory CONFIGWC.BBS keeps at directory_offset, as a
// length byte and up to 67 characters closed by a separator: that directory followed by
// file_name. An empty directory, or a CONFIGWC.BBS that cannot be read there, means the
// current directory.
std::string configured_path(int64_t directory_offset, std::string_view file_name);

// The end-of-file mark of MS-DOS text files.
constexpr char CTRL_Z = 26;

// Decimal value as the C library reads one: leading white space, a sign, digits up to the
// first other character; held to the range of 32-bit numbers.
long leading_number(std::string_view text);

// One progress line on the console (the line feed is added).
void console_line(std::string_view text);

}  // namespace kestrova::converter
