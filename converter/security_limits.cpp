/*
 * Copies the limit tables and the port byte out of CONFIGWC.BBS, looks up the security level in
 * them, then fetches the node byte from NODEINFO.DAT. An unknown level is no failure and keeps the
 * defaults, but a file that cannot be read is. When NODEINFO.DAT fails, the port and the limits
 * have already been filled in.
 */
#include "converter/security_limits.h"

#include "converter/wildcat_files.h"
#include "platform/le_bytes.h"

#include <array>
#include <string>

namespace kestrova::converter {

namespace {

// NODEINFO.DAT: only the byte at 172 is read.
constexpr const char* NODE_FILE = "nodeinfo.dat";
constexpr int64_t NODE_BYTE = 172;

}  // namespace

bool read_security_limits(int16_t security_level, CallerInfo& caller, LineInfo& line, int8_t& node_byte)
{
    std::array<uint8_t, configwc::TABLES_SIZE> tables;
    uint8_t port = 0;
    {
        platform::InputFile config = open_wildcat_file(CONFIGWC);
        if (!config.is_open() || !read_at(config, configwc::TABLES, tables.data(), tables.size()) ||
            !read_at(config, configwc::PORT, &port, 1))
            return false;
    }
    line.port_byte = int8_t(port);

    caller.files_per_day = DEFAULT_FILES_PER_DAY;
    caller.kbytes_per_day = DEFAULT_KBYTES_PER_DAY;
    size_t i = 0;
    // The tables run in parallel, so the index found here also selects both limits: index 3 is 6
    // bytes into each. The first match wins if a level occurs twice.
    while (i < configwc::LEVEL_COUNT && get_i16le(tables.data() + configwc::LEVELS + 2 * i) != security_level)
        ++i;
    if (i < configwc::LEVEL_COUNT) {
        caller.files_per_day = get_i16le(tables.data() + configwc::FILE_LIMITS + 2 * i);
        caller.kbytes_per_day = get_i16le(tables.data() + configwc::KBYTE_LIMITS + 2 * i);
    } else {
        console_line("Could not find SecurityLevel " + std::to_string(security_level));
    }

    std::string path = configured_path(configwc::NODE_DIRECTORY, NODE_FILE);
    platform::InputFile node = open_wildcat_file(path);
    if (!node.is_open()) {
        console_line("Cannot open " + path);
        return false;
    }
    uint8_t b = 0;
    // Offset 172 is the 173rd byte, so a shorter file fails here.
    if (!read_at(node, NODE_BYTE, &b, 1)) {
        console_line("Cannot read " + path);
        return false;
    }
    node_byte = int8_t(b);
    return true;
}

}  // namespace kestrova::converter
