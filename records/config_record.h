// The sysop's default settings in KESTROVA.CFG: one 108-byte record that setup writes
// and the front end reads from its home directory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace kestrova {

constexpr size_t CONFIG_FILE_SIZE = 108;
constexpr size_t CONFIG_TEMP_DIR_FIELD = 84;   // at most 80 characters and the NUL are used
constexpr const char* CONFIG_FILE = "KESTROVA.CFG";

struct ConfigRecord {
    uint8_t com_port = 1;
    uint8_t ansi_mode = 0;        // 0 plain text, 1 ANSI colour, 2 ask the caller
    uint8_t use_cnf = 0;
    uint8_t allow_download = 1;
    uint8_t extractor = 4;
    uint8_t log_calls = 0;
    char temp_dir[CONFIG_TEMP_DIR_FIELD] = {};
    int16_t time_limit = 45;
    uint8_t update_wildcat = 0;
    uint8_t read_callinfo = 0;

    bool operator==(const ConfigRecord&) const = default;
};

using ConfigBytes = std::array<uint8_t, CONFIG_FILE_SIZE>;

ConfigBytes config_encode(const ConfigRecord& record);
ConfigRecord config_decode(const ConfigBytes& bytes);

// Why a whole record cannot be taken for the sysop's settings, or nullopt when it can be:
// all zero (what a crash often leaves behind) or a time limit of no minutes, either of which
// would end every call at its first key.
std::optional<std::string> why_not_a_saved_setting(const ConfigBytes& bytes);

// The defaults with the given work directory and a separator added; an empty one stays
// empty, which the door takes as its current directory.
ConfigRecord config_defaults(const std::string& work_dir);

// Setup's file handling: config_read opens KESTROVA.CFG in the current directory, creating
// it with the defaults when it is missing, and keeps it open for config_write.
class ConfigFile {
public:
    ~ConfigFile();
    // false when the file can neither be opened nor created
    bool config_read(ConfigRecord& record);
    bool config_write(const ConfigRecord& record);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace kestrova
