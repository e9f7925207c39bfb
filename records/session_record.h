// The door's whole state: settings from start-up, the caller's data and the running
// counters. It is the only state that crosses between the front end and the viewer,
// through KESTROVA.DAT in the current directory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrova {

constexpr size_t PATH_FIELD = 81;   // 80 characters and the NUL
constexpr size_t PATH_MAX_CHARS = PATH_FIELD - 1;
constexpr size_t USER_NAME_FIELD = 40;

struct SessionRecord {
    // paths block
    char temp_dir[PATH_FIELD] = {};
    char view_name[PATH_FIELD] = {};
    char home_dir[PATH_FIELD] = {};
    int8_t extractor = 0;
    uint8_t use_cnf = 0;
    uint8_t log_calls = 0;
    uint8_t allow_download = 0;
    uint8_t read_callinfo = 0;
    uint8_t update_wildcat = 0;
    uint8_t keep_going = 0;
    int16_t arg_count = 0;
    // line block
    uint8_t local_mode = 0;
    uint8_t baud_code = 0;
    uint8_t com_port = 0;
    uint8_t ansi_mode = 0;
    int32_t start_time = 0;
    int16_t time_limit = 0;
    uint8_t reserved_flag = 0;
    int16_t ratio_limit = 0;
    // caller block
    char user_name[USER_NAME_FIELD] = {};
    int16_t security_level = 0;
    int16_t user_record = 0;
    int32_t daily_downloads = 0;
    int32_t daily_kbytes = 0;
    int16_t max_downloads = 0;
    int16_t max_kbytes = 0;
    int16_t total_uploads = 0;
    int16_t total_downloads = 0;
    int32_t session_kbytes = 0;
    int16_t session_downloads = 0;

};

// Records are equal when their files would be: bytes after a text's NUL carry no meaning.
bool operator==(const SessionRecord& a, const SessionRecord& b);

// The state of the running program; both door programs hold one.
extern SessionRecord g_session;

// KESTROVA.DAT: the paths block (252 bytes), the line block (13) and the caller block (66).
constexpr size_t PATHS_BLOCK_SIZE = 252;
constexpr size_t LINE_BLOCK_SIZE = 13;
constexpr size_t CALLER_BLOCK_SIZE = 66;
constexpr size_t SESSION_FILE_SIZE = PATHS_BLOCK_SIZE + LINE_BLOCK_SIZE + CALLER_BLOCK_SIZE;
constexpr const char* SESSION_FILE = "KESTROVA.DAT";

using SessionBytes = std::array<uint8_t, SESSION_FILE_SIZE>;

SessionBytes session_encode(const SessionRecord& record);
// Decode as many fields as the bytes cover; fields past the end keep their values.
void session_decode(const uint8_t* bytes, size_t n, SessionRecord& record);

// Store g_session in KESTROVA.DAT in the current directory; false when it cannot be written.
// The file is replaced by rename, not flushed to the disk: it lives for one call.
bool session_write();
// Take g_session from KESTROVA.DAT; false, with g_session unchanged, when there is no record:
// no file, or one shorter than a whole record (a machine crash can leave it short or empty).
bool session_read();
// Whether KESTROVA.DAT in the current directory holds a whole record for session_read.
bool session_present();

// Copy text into a fixed field with its NUL; false (and nothing copied) when it would not fit.
bool set_text_field(char* field, size_t field_size, const char* text);

}  // namespace kestrova
