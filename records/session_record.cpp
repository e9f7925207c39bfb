/*
 * Turns the session state into a 331-byte little-endian image and back, and moves that image
 * between g_session and the session file. for_each_field names the offset, kind, address and width
 * of each field once; session_encode and session_decode hand it callbacks that copy in opposite
 * directions. Equality is decided on the encoded bytes as well. session_write and session_read
 * work on g_session alone, so it must be filled before a write, and the result of a read tells
 * whether it was replaced.
 */
#include "records/session_record.h"

#include "platform/files.h"
#include "platform/le_bytes.h"

#include <cstring>
#include <vector>

namespace kestrova {

SessionRecord g_session;

// File offsets of every field.
//
//   0 temp_dir[81]  81 view_name[81]  162 home_dir[81]  243 extractor  244 use_cnf
//   245 log_calls  246 allow_download  247 read_callinfo  248 update_wildcat
//   249 keep_going  250 arg_count(2)
//   252 local_mode  253 baud_code  254 com_port  255 ansi_mode  256 start_time(4)
//   260 time_limit(2)  262 reserved_flag  263 ratio_limit(2)
//   265 user_name[40]  305 security_level(2)  307 user_record(2)  309 daily_downloads(4)
//   313 daily_kbytes(4)  317 max_downloads(2)  319 max_kbytes(2)  321 total_uploads(2)
//   323 total_downloads(2)  325 session_kbytes(4)  329 session_downloads(2)
namespace off {
constexpr size_t TEMP_DIR = 0, VIEW_NAME = 81, HOME_DIR = 162, EXTRACTOR = 243, USE_CNF = 244,
                 LOG_CALLS = 245, ALLOW_DOWNLOAD = 246, READ_CALLINFO = 247, UPDATE_WILDCAT = 248,
                 KEEP_GOING = 249, ARG_COUNT = 250;
constexpr size_t LOCAL_MODE = 252, BAUD_CODE = 253, COM_PORT = 254, ANSI_MODE = 255, START_TIME = 256,
                 TIME_LIMIT = 260, RESERVED_FLAG = 262, RATIO_LIMIT = 263;
constexpr size_t USER_NAME = 265, SECURITY_LEVEL = 305, USER_RECORD = 307, DAILY_DOWNLOADS = 309,
                 DAILY_KBYTES = 313, MAX_DOWNLOADS = 317, MAX_KBYTES = 319, TOTAL_UPLOADS = 321,
                 TOTAL_DOWNLOADS = 323, SESSION_KBYTES = 325, SESSION_DOWNLOADS = 329;
}  // namespace off

static_assert(off::LOCAL_MODE == PATHS_BLOCK_SIZE);
static_assert(off::USER_NAME == PATHS_BLOCK_SIZE + LINE_BLOCK_SIZE);
// 329 + 2 = 331 = 252 + 13 + 66: the last field must end where the three blocks do, so adding or
// widening a field also means changing its block size.
static_assert(off::SESSION_DOWNLOADS + 2 == SESSION_FILE_SIZE);

// One list of fields drives both directions, so encode and decode cannot disagree.
namespace {
enum class Kind { Text, U8, I8, I16, I32 };
}

// The callback gets the member as a void pointer, so the kind must match its real type, or the
// wrong number of bytes is read or written. Only Text uses the width in the two conversions.
template <typename F>
static void for_each_field(SessionRecord& r, F&& f)
{
    f(off::TEMP_DIR, Kind::Text, r.temp_dir, sizeof r.temp_dir);
    f(off::VIEW_NAME, Kind::Text, r.view_name, sizeof r.view_name);
    f(off::HOME_DIR, Kind::Text, r.home_dir, sizeof r.home_dir);
    f(off::EXTRACTOR, Kind::I8, &r.extractor, 1);
    f(off::USE_CNF, Kind::U8, &r.use_cnf, 1);
    f(off::LOG_CALLS, Kind::U8, &r.log_calls, 1);
    f(off::ALLOW_DOWNLOAD, Kind::U8, &r.allow_download, 1);
    f(off::READ_CALLINFO, Kind::U8, &r.read_callinfo, 1);
    f(off::UPDATE_WILDCAT, Kind::U8, &r.update_wildcat, 1);
    f(off::KEEP_GOING, Kind::U8, &r.keep_going, 1);
    f(off::ARG_COUNT, Kind::I16, &r.arg_count, 2);
    f(off::LOCAL_MODE, Kind::U8, &r.local_mode, 1);
    f(off::BAUD_CODE, Kind::U8, &r.baud_code, 1);
    f(off::COM_PORT, Kind::U8, &r.com_port, 1);
    f(off::ANSI_MODE, Kind::U8, &r.ansi_mode, 1);
    f(off::START_TIME, Kind::I32, &r.start_time, 4);
    f(off::TIME_LIMIT, Kind::I16, &r.time_limit, 2);
    f(off::RESERVED_FLAG, Kind::U8, &r.reserved_flag, 1);
    f(off::RATIO_LIMIT, Kind::I16, &r.ratio_limit, 2);
    f(off::USER_NAME, Kind::Text, r.user_name, sizeof r.user_name);
    f(off::SECURITY_LEVEL, Kind::I16, &r.security_level, 2);
    f(off::USER_RECORD, Kind::I16, &r.user_record, 2);
    f(off::DAILY_DOWNLOADS, Kind::I32, &r.daily_downloads, 4);
    f(off::DAILY_KBYTES, Kind::I32, &r.daily_kbytes, 4);
    f(off::MAX_DOWNLOADS, Kind::I16, &r.max_downloads, 2);
    f(off::MAX_KBYTES, Kind::I16, &r.max_kbytes, 2);
    f(off::TOTAL_UPLOADS, Kind::I16, &r.total_uploads, 2);
    f(off::TOTAL_DOWNLOADS, Kind::I16, &r.total_downloads, 2);
    f(off::SESSION_KBYTES, Kind::I32, &r.session_kbytes, 4);
    f(off::SESSION_DOWNLOADS, Kind::I16, &r.session_downloads, 2);
}

SessionBytes session_encode(const SessionRecord& record)
{
    SessionBytes out{};
    // for_each_field hands out writable pointers, so encoding walks a copy and the const record
    // stays untouched.
    SessionRecord copy = record;
    for_each_field(copy, [&](size_t at, Kind kind, void* member, size_t width) {
        uint8_t* p = out.data() + at;
        switch (kind) {
        case Kind::Text: {
            const char* text = static_cast<const char*>(member);
            // Stopping at width - 1 keeps a zero at the end of the field even when the text has no
            // NUL.
            size_t len = strnlen(text, width - 1);
            std::memcpy(p, text, len);   // the rest of the field stays zero
            break;
        }
        case Kind::U8: *p = *static_cast<uint8_t*>(member); break;
        case Kind::I8: *p = uint8_t(*static_cast<int8_t*>(member)); break;
        case Kind::I16: put_u16le(p, uint16_t(*static_cast<int16_t*>(member))); break;
        case Kind::I32: put_u32le(p, uint32_t(*static_cast<int32_t*>(member))); break;
        }
    });
    return out;
}

// A short file overwrites the bytes it covers: the record's own bytes stand in for the rest.
void session_decode(const uint8_t* bytes, size_t n, SessionRecord& record)
{
    // Encoding first also settles a cut inside a field: with n = 306 the low byte of
    // security_level (offset 305) comes from the input and the high byte from the record. Input
    // past 331 bytes is ignored.
    SessionBytes merged = session_encode(record);
    std::memcpy(merged.data(), bytes, n < merged.size() ? n : merged.size());
    for_each_field(record, [&](size_t at, Kind kind, void* member, size_t width) {
        const uint8_t* p = merged.data() + at;
        switch (kind) {
        case Kind::Text: {
            char* text = static_cast<char*>(member);
            std::memcpy(text, p, width);
            text[width - 1] = '\0';   // a field without its NUL is cut at its last byte
            break;
        }
        case Kind::U8: *static_cast<uint8_t*>(member) = *p; break;
        case Kind::I8: *static_cast<int8_t*>(member) = int8_t(*p); break;
        case Kind::I16: *static_cast<int16_t*>(member) = get_i16le(p); break;
        case Kind::I32: *static_cast<int32_t*>(member) = get_i32le(p); break;
        }
    });
}

bool session_write()
{
    SessionBytes bytes = session_encode(g_session);
    return platform::write_file_atomic(SESSION_FILE, std::vector<uint8_t>(bytes.begin(), bytes.end()),
                                       platform::Durability::Renamed);
}

bool session_read()
{
    auto bytes = platform::read_file_prefix(SESSION_FILE, SESSION_FILE_SIZE);
    // The size is tested before decoding, so a short file never reaches the merge in
    // session_decode. No more than 331 bytes are asked for, so a longer file passes and its tail
    // is ignored.
    if (!bytes || bytes->size() < SESSION_FILE_SIZE)
        return false;
    session_decode(bytes->data(), bytes->size(), g_session);
    return true;
}

bool session_present()
{
    auto bytes = platform::read_file_prefix(SESSION_FILE, SESSION_FILE_SIZE);
    // The same test as in session_read, but g_session is left alone.
    return bytes && bytes->size() == SESSION_FILE_SIZE;
}

bool operator==(const SessionRecord& a, const SessionRecord& b)
{
    // Comparing the encodings also leaves out struct padding, which a memcmp of the structs would
    // include.
    return session_encode(a) == session_encode(b);
}

bool set_text_field(char* field, size_t field_size, const char* text)
{
    size_t len = std::strlen(text);
    // The NUL needs a byte too: 80 characters fit an 81-byte field, 81 do not.
    if (len >= field_size)
        return false;
    // Clears the tail of a longer earlier text. The new text must not lie inside the field,
    // because it would be wiped here before the copy.
    std::memset(field, 0, field_size);
    std::memcpy(field, text, len);
    return true;
}

}  // namespace kestrova
