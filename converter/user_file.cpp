#include "converter/user_file.h"

#include "converter/user_record.h"
#include "converter/wildcat_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace kestrova::converter {

namespace {

constexpr const char* USER_FILE = "userfile.dat";
// Record numbers are 16-bit: the scan stops where the numbers end.
constexpr int32_t SCAN_RECORDS_MAX = INT16_MAX;

struct UserText {
    size_t offset;
    size_t capacity;
};
constexpr std::array<UserText, 5> USER_TEXTS{{
    {user_record::NAME, user_record::NAME_MAX},
    {user_record::TEXT_42, user_record::TEXT_42_MAX},
    {user_record::TEXT_73, user_record::TEXT_73_MAX},
    {user_record::TEXT_88, user_record::TEXT_88_MAX},
    {user_record::TEXT_117, user_record::TEXT_117_MAX},
}};

// The 37 bytes of a name up to their first NUL, all of them when there is none.
std::string_view name_text(const uint8_t* field)
{
    const char* text = reinterpret_cast<const char*>(field);
    return std::string_view(text, strnlen(text, user_record::NAME_MAX));
}

}  // namespace

void cut_user_texts(UserFileRecord& record)
{
    // A full-length text's NUL lands on the next text's length byte, so all lengths are
    // taken before any NUL is placed.
    std::array<size_t, USER_TEXTS.size()> lengths{};
    for (size_t i = 0; i < USER_TEXTS.size(); ++i)
        lengths[i] = std::min<size_t>(record[USER_TEXTS[i].offset], USER_TEXTS[i].capacity);
    for (size_t i = 0; i < USER_TEXTS.size(); ++i)
        record[USER_TEXTS[i].offset + 1 + lengths[i]] = 0;
}

int16_t find_user_record(UserFileRecord& record, int16_t record_number)
{
    std::string path = configured_path(configwc::USER_DIRECTORY, USER_FILE);
    platform::InputFile users = open_wildcat_file(path);
    if (!users.is_open()) {
        console_line("Cannot open " + path);
        return 0;
    }

    int16_t found = 0;
    if (record_number != 0) {
        if (record_number > 0 && read_at(users, int64_t(record_number) * USER_RECORD_SIZE, record.data(), record.size()))
            found = record_number;
    } else {
        std::string name(name_text(record.data() + user_record::NAME_TEXT));
        std::array<uint8_t, user_record::NAME_MAX> field;
        for (int32_t n = 0; n < SCAN_RECORDS_MAX; ++n) {
            int64_t start = int64_t(n) * USER_RECORD_SIZE;
            if (!read_at(users, start + user_record::NAME_TEXT, field.data(), field.size()))
                break;
            if (name_text(field.data()) == name) {
                // A matching record cut short by the end of the file is no record.
                if (read_at(users, start, record.data(), record.size()))
                    found = int16_t(n + 1);
                break;
            }
        }
    }
    users.close();
    if (found != 0)
        cut_user_texts(record);
    return found;
}

}  // namespace kestrova::converter
