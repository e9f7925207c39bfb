#include "converter/security_limits.h"

#include "converter/wildcat_files.h"
#include "platform/le_bytes.h"

#include <array>
#include <string>

namespace kestrova::converter {

namespace {

// CONFIGWC.BBS, the parts read:
//
//    offset  size
//    +------+-----+------------------------------------------+
//    |  815 |  68 | USERFILE.DAT directory (user_file.cpp)   |
//    |  883 |  68 | NODEINFO.DAT directory: length + text    |
//    | 6627 | 100 | 50 x i16 daily kilobyte limits           |
//    | 6727 | 100 | 50 x i16 daily file limits               |
//    | 6827 | 100 | 50 x i16 security levels                 |
//    |11626 |   1 | serial-port number                       |
//    +------+-----+------------------------------------------+
//
// Entry i of either limit table belongs to entry i of the level table.
constexpr const char* CONFIG_FILE = "configwc.bbs";
constexpr int64_t CONFIG_NODE_DIRECTORY = 883;
constexpr int64_t CONFIG_TABLES = 6627;
constexpr size_t LEVEL_COUNT = 50;
constexpr size_t KBYTE_LIMITS = 0;
constexpr size_t FILE_LIMITS = 2 * LEVEL_COUNT;
constexpr size_t LEVELS = 4 * LEVEL_COUNT;
constexpr size_t TABLES_SIZE = 6 * LEVEL_COUNT;
constexpr int64_t CONFIG_PORT = 11626;

// NODEINFO.DAT: only the byte at 172 is read.
constexpr const char* NODE_FILE = "nodeinfo.dat";
constexpr int64_t NODE_BYTE = 172;

std::string node_file_path()
{
    std::array<uint8_t, DIRECTORY_FIELD_SIZE> directory{};
    platform::InputFile config = open_wildcat_file(CONFIG_FILE);
    if (config.is_open() && !read_at(config, CONFIG_NODE_DIRECTORY, directory.data(), directory.size()))
        directory[0] = 0;
    return wildcat_data_path(directory.data(), NODE_FILE);
}

}  // namespace

bool read_security_limits(int16_t security_level, CallerInfo& caller, LineInfo& line, int8_t& node_byte)
{
    std::array<uint8_t, TABLES_SIZE> tables;
    uint8_t port = 0;
    {
        platform::InputFile config = open_wildcat_file(CONFIG_FILE);
        if (!config.is_open() || !read_at(config, CONFIG_TABLES, tables.data(), tables.size()) ||
            !read_at(config, CONFIG_PORT, &port, 1))
            return false;
    }
    line.port_byte = int8_t(port);

    caller.files_per_day = DEFAULT_FILES_PER_DAY;
    caller.kbytes_per_day = DEFAULT_KBYTES_PER_DAY;
    size_t i = 0;
    while (i < LEVEL_COUNT && get_i16le(tables.data() + LEVELS + 2 * i) != security_level)
        ++i;
    if (i < LEVEL_COUNT) {
        caller.files_per_day = get_i16le(tables.data() + FILE_LIMITS + 2 * i);
        caller.kbytes_per_day = get_i16le(tables.data() + KBYTE_LIMITS + 2 * i);
    } else {
        console_line("Could not find SecurityLevel " + std::to_string(security_level));
    }

    std::string path = node_file_path();
    platform::InputFile node = open_wildcat_file(path);
    if (!node.is_open()) {
        console_line("Cannot open " + path);
        return false;
    }
    uint8_t b = 0;
    if (!read_at(node, NODE_BYTE, &b, 1)) {
        console_line("Cannot read " + path);
        return false;
    }
    node_byte = int8_t(b);
    return true;
}

}  // namespace kestrova::converter
