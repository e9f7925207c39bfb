/*
 * Converts the settings between a struct and a fixed 108-byte image, and moves that image to and
 * from disk. Encoding and decoding share one set of offsets, so a new field must be added to both.
 * ConfigFile holds one stream from read to write: config_read opens it and config_write overwrites
 * the record and closes it, so a second write fails until the file is read again.
 */
#include "records/config_record.h"

#include "platform/le_bytes.h"
#include "platform/paths.h"

#include <cstring>

namespace kestrova {

//   0 com_port  1 ansi_mode  2 reserved  3 use_cnf  4 allow_download  5 extractor
//   6..11 reserved  12 log_calls  13..15 reserved  16 temp_dir[84]  100 time_limit(2)
//   102 update_wildcat  103 reserved  104 read_callinfo  105..107 reserved
namespace off {
constexpr size_t COM_PORT = 0, ANSI_MODE = 1, USE_CNF = 3, ALLOW_DOWNLOAD = 4, EXTRACTOR = 5,
                 LOG_CALLS = 12, TEMP_DIR = 16, TIME_LIMIT = 100, UPDATE_WILDCAT = 102,
                 READ_CALLINFO = 104;
}
// 16 + 84 = 100: the text field ends exactly where the time limit begins, so copying the whole
// field touches no other setting.
static_assert(off::TEMP_DIR + CONFIG_TEMP_DIR_FIELD == off::TIME_LIMIT);

ConfigBytes config_encode(const ConfigRecord& r)
{
    ConfigBytes b{};   // reserved bytes and the rest of temp_dir stay 0
    b[off::COM_PORT] = r.com_port;
    b[off::ANSI_MODE] = r.ansi_mode;
    b[off::USE_CNF] = r.use_cnf;
    b[off::ALLOW_DOWNLOAD] = r.allow_download;
    b[off::EXTRACTOR] = r.extractor;
    b[off::LOG_CALLS] = r.log_calls;
    // Copies at most 83 bytes, so the field's last byte stays 0.
    std::memcpy(&b[off::TEMP_DIR], r.temp_dir, strnlen(r.temp_dir, CONFIG_TEMP_DIR_FIELD - 1));
    put_u16le(&b[off::TIME_LIMIT], uint16_t(r.time_limit));
    b[off::UPDATE_WILDCAT] = r.update_wildcat;
    b[off::READ_CALLINFO] = r.read_callinfo;
    return b;
}

ConfigRecord config_decode(const ConfigBytes& b)
{
    ConfigRecord r;
    r.com_port = b[off::COM_PORT];
    r.ansi_mode = b[off::ANSI_MODE];
    r.use_cnf = b[off::USE_CNF];
    r.allow_download = b[off::ALLOW_DOWNLOAD];
    r.extractor = b[off::EXTRACTOR];
    r.log_calls = b[off::LOG_CALLS];
    std::memcpy(r.temp_dir, &b[off::TEMP_DIR], CONFIG_TEMP_DIR_FIELD);
    // A damaged file may fill all 84 bytes; the forced NUL keeps later string reads inside the
    // field.
    r.temp_dir[CONFIG_TEMP_DIR_FIELD - 1] = '\0';
    r.time_limit = get_i16le(&b[off::TIME_LIMIT]);
    r.update_wildcat = b[off::UPDATE_WILDCAT];
    r.read_callinfo = b[off::READ_CALLINFO];
    return r;
}

std::optional<std::string> why_not_a_saved_setting(const ConfigBytes& bytes)
{
    bool all_zero = true;
    for (uint8_t b : bytes)
        all_zero = all_zero && b == 0;
    // An all-zero record also has a zero time limit, so this test comes first to give the more
    // exact reason.
    if (all_zero)
        return "all zero";
    if (config_decode(bytes).time_limit <= 0)
        return "no minutes in the time limit";
    return std::nullopt;
}

ConfigRecord config_defaults(const std::string& work_dir)
{
    ConfigRecord r;
    if (work_dir.empty())
        return r;
    std::string dir = work_dir;
    if (dir.back() != '/')
        dir += '/';
    // Counted with its separator; a longer path is dropped whole rather than cut, leaving temp_dir
    // empty.
    if (dir.size() <= 80)
        std::memcpy(r.temp_dir, dir.c_str(), dir.size() + 1);
    return r;
}

ConfigFile::~ConfigFile()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

bool ConfigFile::config_read(ConfigRecord& record)
{
    std::string path = platform::resolve_path("kestrova.cfg");
    file_ = std::fopen(path.c_str(), "r+b");
    if (file_ == nullptr) {
        // "w+b" empties an existing file, so it is tried only after "r+b" has failed.
        file_ = std::fopen(path.c_str(), "w+b");
        if (file_ == nullptr)
            return false;
        // No work directory: each node's door works in its own current directory. The
        // directory setup runs in (the home, shared by every node) would be every node's.
        ConfigBytes fresh = config_encode(config_defaults(""));
        std::fwrite(fresh.data(), 1, fresh.size(), file_);
        std::fflush(file_);
        // Without this the read below would start at the end, get nothing and decode zeros instead
        // of the defaults.
        std::rewind(file_);
    }
    ConfigBytes bytes{};   // a short file reads as zeros past its end
    size_t got = std::fread(bytes.data(), 1, bytes.size(), file_);
    (void)got;
    std::rewind(file_);
    record = config_decode(bytes);
    return true;
}

bool ConfigFile::config_write(const ConfigRecord& record)
{
    if (file_ == nullptr)
        return false;
    ConfigBytes bytes = config_encode(record);
    std::rewind(file_);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
    ok = (std::fclose(file_) == 0) && ok;
    // Keeps the destructor from closing the stream again.
    file_ = nullptr;
    return ok;
}

}  // namespace kestrova
