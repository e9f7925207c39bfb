#include "converter/activity_log.h"

#include "converter/wildcat_files.h"

#include <algorithm>
#include <string_view>

namespace kestrova::converter {

namespace {

constexpr const char* ACTIVITY_LOG = "activity.log";

// A record-number line:             a sign-on line:
//   14:33   Record Number: 17.        14:32 SAM CALLER [Room 1] - 2400 baud 09-22-89
//   0       8              23         0 2   6                                 ^ last 9
constexpr size_t RECORD_LABEL_AT = 8;
constexpr std::string_view RECORD_LABEL = "Record Number: ";
constexpr size_t RECORD_NUMBER_AT = 23;
constexpr size_t TIME_COLON_AT = 2;
constexpr size_t NAME_AT = 6;
constexpr std::string_view SIGNED = "Signed";   // "Signed off" lines at the name's place
constexpr std::string_view SIGN_ON_MARK = "] - ";
constexpr std::string_view BAUD_MARK = "00 baud";
constexpr std::string_view LOCAL_MARK = "locally";
constexpr size_t RATE_DIGITS = 4;           // the rate text begins two before "00 baud"
constexpr size_t LONG_RATE_MAX = RATE_TEXT_MAX;
constexpr size_t TIME_SIZE = 5;
constexpr size_t DATE_SIZE = 9;             // a blank and MM-DD-YY
constexpr long LOCAL_RATE = 38400;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int byte_before(BackwardLog& log)
{
    return log.file.seek_to(log.pos - 1) ? log.file.read_byte() : -1;
}

bool is_record_number_line(std::string_view text)
{
    return text.size() >= RECORD_NUMBER_AT && text.substr(RECORD_LABEL_AT, RECORD_LABEL.size()) == RECORD_LABEL;
}

bool is_sign_on_line(std::string_view text)
{
    return text.size() > NAME_AT && text[TIME_COLON_AT] == ':' && text.substr(NAME_AT, SIGNED.size()) != SIGNED &&
           text.find(SIGN_ON_MARK) != std::string_view::npos;
}

int16_t to_record_number(long value)
{
    return int16_t(std::clamp<long>(value, INT16_MIN, INT16_MAX));
}

// The rate is the number that ends in "00 baud". Four characters are taken from two before
// it (" 300", "2400"), and a five- to seven-digit rate whole ("19200"), so that the rates
// of fast modems are not cut to their last four digits.
void take_rate(std::string_view text, LineInfo& line)
{
    long rate = 0;
    size_t baud = text.find(BAUD_MARK);
    if (baud != std::string_view::npos) {
        size_t digits_end = baud + 2;
        size_t digits_start = baud;
        while (digits_start > 0 && is_digit(text[digits_start - 1]))
            --digits_start;
        size_t run = digits_end - digits_start;
        if (run > RATE_DIGITS && run <= LONG_RATE_MAX)
            line.rate_text = std::string(text.substr(digits_start, run));
        else
            line.rate_text = std::string(text.substr(baud >= 2 ? baud - 2 : 0, RATE_DIGITS));
        rate = leading_number(line.rate_text);
    } else if (text.find(LOCAL_MARK) != std::string_view::npos) {
        line.is_local = 1;
        rate = LOCAL_RATE;
        line.rate_text = "38400";
    }
    line.speed_code = speed_code_for_rate(rate);
}

void take_caller(std::string_view text, CallerInfo& caller)
{
    // The name ends at the blank before the first "[", or with the line.
    size_t bracket = text.find('[');
    size_t name_end = bracket == std::string_view::npos ? text.size() : (bracket == 0 ? 0 : bracket - 1);
    caller.name = name_end > NAME_AT ? std::string(text.substr(NAME_AT, std::min(name_end - NAME_AT, CALLER_NAME_MAX)))
                                     : std::string();

    std::string date(text.size() >= DATE_SIZE ? text.substr(text.size() - DATE_SIZE) : text);
    if (date.size() > 3)
        date[3] = '/';
    if (date.size() > 6)
        date[6] = '/';
    caller.logon_stamp = std::string(text.substr(0, TIME_SIZE)) + date;
}

}  // namespace

void read_line_backwards(BackwardLog& log, std::string& line)
{
    if (!log.started) {
        log.started = true;
        // The line end of the last line, or an end-of-file mark; a last line without either
        // keeps its last character.
        int last = byte_before(log);
        if (last == '\n' || last == '\r' || last == CTRL_Z)
            --log.pos;
    }
    std::string reversed;
    while (log.pos > 0) {
        int b = byte_before(log);
        if (b < 0) {
            log.pos = 0;
            break;
        }
        if (b == '\n') {
            --log.pos;
            if (log.pos > 0 && byte_before(log) == '\r')
                --log.pos;
            break;
        }
        if (b == '\r') {
            --log.pos;
            break;
        }
        if (reversed.size() == LOG_PIECE_MAX)
            break;
        --log.pos;
        if (b == CTRL_Z) {
            reversed.clear();   // text after an end-of-file mark does not count
            break;
        }
        reversed.push_back(char(b));
    }
    line.assign(reversed.rbegin(), reversed.rend());
}

bool find_caller_in_log(LineInfo& line, CallerInfo& caller)
{
    // A pipe or a device in the log's place opens, but has no end to search from.
    if (wildcat_file_kind(ACTIVITY_LOG) == WildcatFile::other) {
        console_line("Error searching ACTIVITY.LOG");
        return false;
    }
    BackwardLog log;
    log.file = open_wildcat_file(ACTIVITY_LOG);
    if (!log.file.is_open()) {
        console_line("Cannot open ACTIVITY.LOG");
        return false;
    }
    log.pos = log.file.size();

    std::string raw;
    for (int n = 0; n < LOG_LINES_SEARCHED; ++n) {
        read_line_backwards(log, raw);
        std::string_view text(raw.c_str());   // a NUL byte ends the line's text
        if (text.size() <= NAME_AT)
            continue;
        if (is_record_number_line(text)) {
            std::string_view number = text.substr(RECORD_NUMBER_AT);
            caller.record_number = to_record_number(leading_number(number.substr(0, number.find('.'))));
            console_line("Found Record Number: " + std::to_string(caller.record_number));
        }
        if (is_sign_on_line(text)) {
            take_rate(text, line);
            take_caller(text, caller);
            return true;
        }
    }
    return false;
}

}  // namespace kestrova::converter
