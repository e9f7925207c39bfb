// The setup form: ten settings of KESTROVA.CFG on the local screen, stepped through with
// the arrow keys, changed with the space bar and saved with ESC.
#pragma once

#include "platform/console.h"
#include "platform/screen.h"
#include "records/config_record.h"
#include "records/version.h"

#include <string>
#include <string_view>

namespace kestrova {

constexpr const char* SETUP_NOTICE = "Default settings of the Kestrova door, kept in KESTROVA.CFG";
constexpr const char* SETUP_HELP = "Exit-ESC  Accept-RETURN  Toggle-SPACE  Last-UP  Next-DOWN";

constexpr int FORM_ROWS = 10;
constexpr int VALUE_COLUMN_OFFSET = 26;   // from the origin column
constexpr int HELP_ROW_OFFSET = 11;       // from the origin row
constexpr int END_ROW_OFFSET = 13;
constexpr int WORK_DIR_ROW = 6;
constexpr size_t WORK_DIR_INPUT_MAX = 79;
constexpr int TAB_WIDTH = 8;

// Key codes the form acts on; an extended key arrives as 0 and then its scan code.
constexpr int KEY_EXTENDED = 0;
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_RETURN = 13;
constexpr int KEY_ESC = 27;
constexpr int KEY_SPACE = 32;
constexpr int KEY_UP = 72;
constexpr int KEY_DOWN = 80;
// Not a key: the keyboard has nothing more to give (end of piped input, a hang-up, a stop
// signal). Setup then ends without saving.
constexpr int KEY_END = -1;

// Where the form's keys come from. next_key waits for a key.
class KeySource {
public:
    virtual ~KeySource() = default;
    virtual int next_key() = 0;
};

// The local screen as setup draws it: text, line ends and tab stops, cursor addressing and
// clearing, all sent as ANSI sequences to the console and fed to a screen model, which is
// where the cursor position is read from.
class FormScreen {
public:
    explicit FormScreen(platform::Console& console) : console_(console) {}

    void clear_screen();
    // "\n" ends a line (the cursor goes to column 1 of the next row), "\t" moves on to the
    // next stop of every 8 columns.
    void write_text(std::string_view text);
    void set_cursor(int col, int row);        // 1-based
    void clear_to_end_of_line();
    int cursor_col() const { return model_.cursor_col(); }
    int cursor_row() const { return model_.cursor_row(); }
    const platform::ScreenModel& model() const { return model_; }

private:
    void emit(std::string_view bytes);

    platform::Console& console_;
    platform::ScreenModel model_;
};

struct FormOrigin {
    int col = 1;
    int row = 1;
};

// Row `row` of the form as it is printed, tabs included and without its line end.
std::string form_row_text(const ConfigRecord& record, int row);

// Prints the ten rows from the origin and puts the cursor back where it was.
void draw_setup_form(FormScreen& screen, const ConfigRecord& record, FormOrigin origin);

// The change SPACE makes to the setting of `row` (every row but the work directory).
void change_setting(ConfigRecord& record, int row);

// The selected row after RETURN, Down or Up; any other code leaves it as it is.
int next_field_index(int field_index, int code);

// Empty when `temp_dir` names a directory that can be searched for its entries, otherwise
// the system's text for the error ("No such file or directory").
std::string work_dir_error(const char* temp_dir);

// The line the operator types: the typed text with its separators made native, and a
// separator added unless it already ends with one.
std::string work_dir_from_line(const std::string& line);

enum class FormEnd { escape, input_ended };

// The form's main loop over `record`, which is drawn already; returns at ESC or when the
// keys run out.
FormEnd run_setup_form(FormScreen& screen, KeySource& keys, ConfigRecord& record, FormOrigin origin);

enum class SetupEnd { saved, not_saved, cannot_create, cannot_write };

// The whole program in the current directory: banner, KESTROVA.CFG, the form and the save.
SetupEnd run_setup(FormScreen& screen, KeySource& keys);

}  // namespace kestrova
