#include "setup/setup_form.h"

#include "platform/paths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kestrova {

namespace {

// Each row's label; the tabs take every value to the value column.
constexpr const char* ROW_LABELS[FORM_ROWS] = {
    "Port\t\t\t: ",
    "ANSI\t\t\t: ",
    "Read from KESTROVA.CNF\t: ",
    "Allow downloading\t: ",
    "Default Extractor\t: ",
    "Log Calls\t\t: ",
    "Temp Work Dir\t\t: ",
    "Time Limit\t\t: ",
    "Update WildCat\t\t: ",
    "Read CALLINFO\t\t: ",
};

// The stored byte is the index into this list, and likewise for EXTRACTOR_NAMES, so their order is
// part of the file format and the two counts below must match their lengths.
constexpr const char* ANSI_NAMES[] = {"Monochrome", "Ansi", "Prompt Caller"};
constexpr const char* EXTRACTOR_NAMES[] = {"pkxarc", "pkunpak", "pak", "arc", "pkunzip", "zoo", "lharc"};
constexpr int ANSI_MODES = 3;
constexpr int EXTRACTORS = 7;
constexpr int TIME_STEP = 5;
constexpr int TIME_LIMIT_MAX = 60;

const char* yes_no(uint8_t flag) { return flag != 0 ? "Yes" : "No"; }

// A value read from an existing file may lie outside the names: it is shown as its number.
std::string named_value(uint8_t value, const char* const* names, int count)
{
    return value < count ? std::string(names[value]) : std::to_string(value);
}

// Any non-zero flag counts as set: a 5 from a file goes to 0 and then to 1.
uint8_t toggled(uint8_t flag) { return flag == 0 ? 1 : 0; }

// A byte that would act on the terminal (a control code from a damaged file) shows as '?'.
bool shows_as_is(uint8_t c) { return c >= 32 && c != 127 && !(c >= 0x80 && c < 0xA0); }

// The screen position of the n-th character of a line typed from (col, row).
FormOrigin typed_position(FormOrigin start, size_t n)
{
    // The offset counts from 0 and runs on across rows. On an 80-column screen, start column 27
    // and n = 54 give 26 + 54 = 80, which is column 1 of the next row.
    int offset = start.col - 1 + int(n);
    return FormOrigin{offset % platform::SCREEN_COLS + 1, start.row + offset / platform::SCREEN_COLS};
}

// The operator's line, echoed as it is typed: at most `max` characters, backspace takes
// the last one back, ESC empties the line, RETURN ends it. false when the keys ran out.
bool read_line(FormScreen& screen, KeySource& keys, size_t max, std::string& line)
{
    // Taken before anything is echoed, because backspace and ESC work out their positions from it.
    FormOrigin start{screen.cursor_col(), screen.cursor_row()};
    line.clear();
    for (;;) {
        int code = keys.next_key();
        if (code == KEY_END)
            return false;
        if (code == KEY_EXTENDED) {   // cursor and function keys do nothing here
            // The scan code is used up here; otherwise the Up key (72) would be typed as H.
            if (keys.next_key() == KEY_END)
                return false;
            continue;
        }
        if (code == KEY_RETURN || code == '\n')
            return true;
        if (code == KEY_BACKSPACE && !line.empty()) {
            line.pop_back();
            // The position is computed because a backspace character cannot climb back over a
            // wrapped row. Writing the blank moves the cursor on, so it is set a second time.
            FormOrigin at = typed_position(start, line.size());
            screen.set_cursor(at.col, at.row);
            screen.write_text(" ");
            screen.set_cursor(at.col, at.row);
        } else if (code == KEY_ESC && !line.empty()) {
            screen.set_cursor(start.col, start.row);
            // One blank for each typed character also clears the part that wrapped, which an erase
            // to the end of the line would miss.
            screen.write_text(std::string(line.size(), ' '));
            screen.set_cursor(start.col, start.row);
            line.clear();
        } else if (code >= 32 && code < 127 && line.size() < max) {
            line += char(code);
            screen.write_text(std::string(1, char(code)));
        }
    }
}

void store_temp_dir(ConfigRecord& record, const std::string& dir)
{
    std::memset(record.temp_dir, 0, sizeof record.temp_dir);
    std::memcpy(record.temp_dir, dir.data(), std::min(dir.size(), sizeof record.temp_dir - 1));
}

// Row 6: the directory is typed until it passes the test. false when the keys ran out.
bool type_work_dir(FormScreen& screen, KeySource& keys, ConfigRecord& record, FormOrigin origin)
{
    const int value_col = origin.col + VALUE_COLUMN_OFFSET;
    const int row = origin.row + WORK_DIR_ROW;
    for (;;) {
        screen.set_cursor(value_col, row);
        screen.clear_to_end_of_line();
        std::string line;
        if (!read_line(screen, keys, WORK_DIR_INPUT_MAX, line))
            return false;
        // RETURN on an empty line keeps the stored directory, which is still tested below. A
        // rejected directory stays in the record, but true is returned only after one passes, and
        // false leads to no save.
        if (!line.empty())
            store_temp_dir(record, work_dir_from_line(line));
        std::string error = work_dir_error(record.temp_dir);
        if (error.empty())
            return true;
        screen.set_cursor(value_col, row);
        screen.write_text("ERROR: " + error + ".  Press any key");
        int code = keys.next_key();
        if (code == KEY_EXTENDED)
            code = keys.next_key();
        if (code == KEY_END)
            return false;
    }
}

}  // namespace

void FormScreen::emit(std::string_view bytes)
{
    // Both receive the same bytes. Output sent to the console by another way would leave the
    // model's cursor out of step.
    console_.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    model_.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void FormScreen::clear_screen() { emit("\x1b[0m\x1b[H\x1b[2J"); }

void FormScreen::write_text(std::string_view text)
{
    std::string run;
    for (char c : text) {
        if (c != '\n' && c != '\t') {
            run += shows_as_is(uint8_t(c)) ? c : '?';
            continue;
        }
        // The text so far must reach the model before a tab is worked out, or cursor_col would
        // still give the old column.
        emit(run);
        run.clear();
        if (c == '\n') {
            emit("\r\n");
        } else {
            // Spaces to the next stop, as the terminal's own stops would (never past the
            // last column).
            int col = cursor_col();
            // From column 5 the stop is 4 / 8 * 8 + 8 + 1 = 9, so four blanks. The three tabs
            // after Port lead to 9, 17 and 25, and the colon and blank bring the value to 27,
            // VALUE_COLUMN_OFFSET past column 1.
            int stop = std::min((col - 1) / TAB_WIDTH * TAB_WIDTH + TAB_WIDTH + 1, platform::SCREEN_COLS);
            emit(std::string(size_t(std::max(stop - col, 0)), ' '));
        }
    }
    emit(run);
}

void FormScreen::set_cursor(int col, int row)
{
    // The sequence takes the row first, the reverse of the parameters.
    emit("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
}

void FormScreen::clear_to_end_of_line() { emit("\x1b[K"); }

std::string form_row_text(const ConfigRecord& r, int row)
{
    std::string value;
    switch (row) {
    case 0: value = "COM" + std::to_string(r.com_port); break;
    case 1: value = named_value(r.ansi_mode, ANSI_NAMES, ANSI_MODES); break;
    case 2: value = yes_no(r.use_cnf); break;
    case 3: value = yes_no(r.allow_download); break;
    case 4: value = named_value(r.extractor, EXTRACTOR_NAMES, EXTRACTORS); break;
    case 5: value = yes_no(r.log_calls); break;
    case 6: value.assign(r.temp_dir, strnlen(r.temp_dir, sizeof r.temp_dir)); break;
    case 7: value = std::to_string(r.time_limit); break;
    case 8: value = yes_no(r.update_wildcat); break;
    case 9: value = yes_no(r.read_callinfo); break;
    // Leaves before ROW_LABELS is indexed, so a row outside 0 to 9 gives an empty text.
    default: return std::string();
    }
    return ROW_LABELS[row] + value;
}

void draw_setup_form(FormScreen& screen, const ConfigRecord& record, FormOrigin origin)
{
    const int col = screen.cursor_col(), row = screen.cursor_row();
    for (int i = 0; i < FORM_ROWS; ++i) {
        screen.set_cursor(origin.col, origin.row + i);
        screen.write_text(form_row_text(record, i));
        // What a longer earlier value or a wrapped input line left behind goes too.
        screen.clear_to_end_of_line();
    }
    screen.set_cursor(col, row);
}

void change_setting(ConfigRecord& r, int row)
{
    switch (row) {
    case 0: r.com_port = r.com_port == 1 ? 2 : 1; break;
    case 1: r.ansi_mode = r.ansi_mode + 1 < ANSI_MODES ? r.ansi_mode + 1 : 0; break;
    case 2: r.use_cnf = toggled(r.use_cnf); break;
    case 3: r.allow_download = toggled(r.allow_download); break;
    case 4: r.extractor = r.extractor + 1 < EXTRACTORS ? r.extractor + 1 : 0; break;
    case 5: r.log_calls = toggled(r.log_calls); break;
    case 7: {
        // Past the most comes the least: a limit of no minutes would end every call at its
        // first key, and the door takes such a file for no settings at all.
        int next = int(r.time_limit) + TIME_STEP;
        r.time_limit = int16_t(next > TIME_LIMIT_MAX || next < 1 ? TIME_STEP : next);
        break;
    }
    case 8: r.update_wildcat = toggled(r.update_wildcat); break;
    case 9: r.read_callinfo = toggled(r.read_callinfo); break;
    default: break;   // the work directory is typed, not toggled
    }
}

int next_field_index(int field_index, int code)
{
    switch (code) {
    case KEY_RETURN:
    case KEY_DOWN: return (field_index + 1) % FORM_ROWS;
    // Adding FORM_ROWS keeps the remainder from going negative: row 0 gives (0 + 10 - 1) % 10 = 9.
    case KEY_UP: return (field_index + FORM_ROWS - 1) % FORM_ROWS;
    default: return field_index;
    }
}

std::string work_dir_error(const char* temp_dir)
{
    // The first entry of "<dir>*.*": a directory that can be opened always yields one
    // (its "." entry), so an empty directory passes as well.
    std::string dir = temp_dir[0] == '\0' ? std::string(".") : platform::resolve_path(temp_dir);
    std::error_code ec;
    // This overload reports a failure to open through ec instead of throwing.
    std::filesystem::directory_iterator first(dir, ec);
    return ec ? ec.message() : std::string();
}

std::string work_dir_from_line(const std::string& line)
{
    std::string dir = platform::native_path(line);
    // An empty path would become "/", the root; type_work_dir does not pass an empty line on.
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

FormEnd run_setup_form(FormScreen& screen, KeySource& keys, ConfigRecord& record, FormOrigin origin)
{
    int field_index = 0;
    for (;;) {
        screen.set_cursor(origin.col + VALUE_COLUMN_OFFSET, origin.row + field_index);
        int code = keys.next_key();
        if (code == KEY_EXTENDED)
            code = keys.next_key();
        switch (code) {
        case KEY_END:
            return FormEnd::input_ended;
        case KEY_ESC:
            return FormEnd::escape;
        case KEY_SPACE:
            screen.clear_to_end_of_line();
            if (field_index == WORK_DIR_ROW) {
                if (!type_work_dir(screen, keys, record, origin))
                    return FormEnd::input_ended;
            } else {
                change_setting(record, field_index);
            }
            // All rows are drawn again, because a typed directory or an error message can wrap
            // onto the rows below.
            draw_setup_form(screen, record, origin);
            break;
        default:
            field_index = next_field_index(field_index, code);
            break;
        }
    }
}

SetupEnd run_setup(FormScreen& screen, KeySource& keys)
{
    screen.clear_screen();
    screen.write_text(std::string("\n\nKestrova v") + VERSION_TEXT + " Setup\n");
    screen.write_text(std::string(SETUP_NOTICE) + "\n\n");
    const FormOrigin origin{screen.cursor_col(), screen.cursor_row()};
    screen.set_cursor(origin.col, origin.row + HELP_ROW_OFFSET);
    screen.write_text(std::string(SETUP_HELP) + "\n");

    ConfigFile file;
    ConfigRecord record;
    if (!file.config_read(record)) {
        screen.write_text("Cannot create KESTROVA.CFG\n");
        return SetupEnd::cannot_create;
    }
    draw_setup_form(screen, record, origin);

    FormEnd end = run_setup_form(screen, keys, record, origin);
    screen.set_cursor(origin.col, origin.row + END_ROW_OFFSET);
    if (end == FormEnd::input_ended) {
        screen.write_text("KESTROVA.CFG not saved\n");
        return SetupEnd::not_saved;
    }
    if (!file.config_write(record)) {
        screen.write_text("Cannot write KESTROVA.CFG\n");
        return SetupEnd::cannot_write;
    }
    return SetupEnd::saved;
}

}  // namespace kestrova
