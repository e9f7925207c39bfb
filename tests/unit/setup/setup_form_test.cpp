/*
 * Drives the setup form with scripted keys and compares the screen's model, the ConfigRecord and
 * the bytes of the saved file with what is expected. SetupFormTest works on a record in memory
 * through draw_setup_form and run_setup_form, while SetupRunTest goes through run_setup in a
 * scratch directory. Keys are queued first and read by the next run, which ends at an ESC in the
 * form or when the queue is empty. Screen, record and queue last for the whole test, so a second
 * run starts from what the first one left.
 */
#include "setup/setup_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrova;

namespace {

// The operator's screen: whatever setup writes goes here (and into the form's own model).
class RecordingConsole : public platform::Console {
public:
    // The form gets its keys from ScriptedKeys, so this console has none to offer.
    bool key_waiting() override { return false; }
    int read_key() override { return -1; }
    // Appends the bytes unfiltered, so a test can search for a control sequence that got through
    // to the terminal.
    void write(const uint8_t* bytes, size_t n) override { shown.append(reinterpret_cast<const char*>(bytes), n); }
    bool is_terminal() const override { return false; }
    void wait_for_input(int, int) override {}
    void enter_door_mode() override {}
    void restore() override {}
    std::string shown;
};

// The operator's keys; when they run out the keyboard has ended.
class ScriptedKeys : public KeySource {
public:
    // Gives KEY_END again on each further call, so a form still waiting for a key ends its run
    // instead of hanging the test.
    int next_key() override
    {
        if (codes.empty())
            return KEY_END;
        int code = codes.front();
        codes.pop_front();
        return code;
    }
    // Both this and press append at the end, so they can be mixed and the form reads the codes in
    // the order of the calls.
    void type(const std::string& text) { codes.insert(codes.end(), text.begin(), text.end()); }
    void press(std::initializer_list<int> keys) { codes.insert(codes.end(), keys); }
    std::deque<int> codes;
};

std::string trimmed(std::string s)
{
    // With blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
    // goes. "No  " has its last other character at 1 and is erased from 2 on.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// A directory that lives as long as the object. Its path has no slash at the end, so tests add one
// where the form needs it.
class ScratchDir {
public:
    ScratchDir()
    {
        // mkdtemp writes the name it chose over the six X, so the template must be a writable
        // array and not a literal.
        char tmpl[] = "/tmp/ksetup-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    // Takes the whole tree, with whatever the test created in it.
    ~ScratchDir() { fs::remove_all(path); }
    std::string path;
};

class SetupFormTest : public ::testing::Test {
protected:
    // Gives the record a work directory that exists and ends in its separator, because an empty
    // line on row 6 keeps this directory and tests it. The other fields stay as a new ConfigRecord
    // has them.
    void SetUp() override
    {
        std::strcpy(record.temp_dir, (scratch.path + "/").c_str());
        screen.clear_screen();
        draw_setup_form(screen, record, ORIGIN);
    }

    // Runs the form over the keys typed so far; the form starts again on row 0 each time.
    FormEnd run() { return run_setup_form(screen, keys, record, ORIGIN); }

    // Moves to `row`, presses SPACE there and types `line` (on row 6), then runs the form.
    FormEnd space_on(int row, const std::string& line = "")
    {
        // This only queues the keys; they are read in run(). Text typed after a SPACE on another
        // row would reach the form as ordinary keys.
        press_space_on(row);
        keys.type(line);
        return run();
    }
    // Counts from row 0, where each run begins, so it has to supply the first keys of a run. For
    // row 2 it queues KEY_EXTENDED and KEY_DOWN twice, then KEY_SPACE.
    void press_space_on(int row)
    {
        for (int i = 0; i < row; ++i)
            keys.press({KEY_EXTENDED, KEY_DOWN});
        keys.press({KEY_SPACE});
    }

    // What the screen shows from the value column of a form row to the end of the line.
    std::string value_shown(int row) const
    {
        // Columns count from 1 and string positions from 0: with origin column 1 the value column
        // is 27, which is position 26.
        return trimmed(screen.model().row_text(ORIGIN.row + row).substr(ORIGIN.col - 1 + VALUE_COLUMN_OFFSET));
    }
    std::string screen_row(int row) const { return trimmed(screen.model().row_text(row)); }

    // Column first, then row: the form's row 0 is screen row 6, the same place where run_setup
    // puts it.
    static constexpr FormOrigin ORIGIN{1, 6};
    ScratchDir scratch;
    RecordingConsole console;
    // Built from console, which must therefore be declared above it.
    FormScreen screen{console};
    ScriptedKeys keys;
    ConfigRecord record;
};

}  // namespace

TEST_F(SetupFormTest, RowsOfANewFileWithTheirValuesInColumn27)
{
    const std::string rows[FORM_ROWS] = {
        "Port                    : COM1",
        "ANSI                    : Monochrome",
        "Read from KESTROVA.CNF  : No",
        "Allow downloading       : Yes",
        "Default Extractor       : pkunzip",
        "Log Calls               : No",
        "Temp Work Dir           : " + scratch.path + "/",
        "Time Limit              : 45",
        "Update WildCat          : No",
        "Read CALLINFO           : No",
    };
    for (int i = 0; i < FORM_ROWS; ++i)
        EXPECT_EQ(screen_row(ORIGIN.row + i), rows[i]) << "row " << i;
    // Screen row 16, just below the ten rows of the form, must stay blank.
    EXPECT_EQ(screen_row(ORIGIN.row + FORM_ROWS), "");

    // draw_setup_form leaves the cursor where it found it.
    screen.set_cursor(40, 3);
    draw_setup_form(screen, record, ORIGIN);
    EXPECT_EQ(screen.cursor_col(), 40);
    EXPECT_EQ(screen.cursor_row(), 3);
}

TEST_F(SetupFormTest, TheFormFollowsItsOrigin)
{
    FormOrigin elsewhere{9, 2};
    screen.clear_screen();
    draw_setup_form(screen, record, elsewhere);
    // Tab stops stay those of the screen: from column 9 "Port" reaches the stop at 17,
    // then 25 and 33, so the value lands at origin column + 26 again.
    EXPECT_EQ(screen_row(2), "        Port                    : COM1");
    // The last form row lands on 2 + 9 = 11, and column 9 leaves eight blanks in front of the
    // label.
    EXPECT_EQ(screen_row(11), "        Read CALLINFO           : No");
}

// Each press is a run of its own, so the cycle goes on from the value in the record and not from
// anything the form remembers. The lists are long enough to show the wrap: row 7 starts at 45 and
// goes 50, 55, 60 and then 5. Row 6 is left out because SPACE opens a line to type there.
TEST_F(SetupFormTest, SpaceCyclesEachSetting)
{
    struct Case {
        int row;
        std::vector<std::string> shown;   // after each press
    };
    const Case cases[] = {
        {0, {"COM2", "COM1", "COM2"}},
        {1, {"Ansi", "Prompt Caller", "Monochrome", "Ansi"}},
        {2, {"Yes", "No"}},
        {3, {"No", "Yes"}},
        {4, {"zoo", "lharc", "pkxarc", "pkunpak", "pak", "arc", "pkunzip"}},
        {5, {"Yes", "No"}},
        {7, {"50", "55", "60", "5", "10"}},
        {8, {"Yes", "No"}},
        {9, {"Yes", "No"}},
    };
    for (const Case& c : cases) {
        // Each row starts from the defaults again. Assigning the record changes nothing on the
        // screen, so the form is drawn anew.
        record = config_defaults(scratch.path);
        draw_setup_form(screen, record, ORIGIN);
        for (size_t press = 0; press < c.shown.size(); ++press) {
            EXPECT_EQ(space_on(c.row), FormEnd::input_ended);
            EXPECT_EQ(value_shown(c.row), c.shown[press]) << "row " << c.row << " press " << press + 1;
        }
        // The cursor waits at the value column of the row just changed.
        EXPECT_EQ(screen.cursor_col(), ORIGIN.col + VALUE_COLUMN_OFFSET);
        EXPECT_EQ(screen.cursor_row(), ORIGIN.row + c.row);
    }
    record = config_defaults(scratch.path);
    // Checks the stored numbers behind the text: five presses take 45 through 50, 55, 60 and 5 to
    // 10, and two presses take port 1 to 2 and back.
    for (int i = 0; i < 5; ++i)
        space_on(7);
    EXPECT_EQ(record.time_limit, 10);
    for (int i = 0; i < 2; ++i)
        space_on(0);
    EXPECT_EQ(record.com_port, 1);
}

// A value the form cannot name is shown as it is, and one SPACE brings it back into the cycle. The
// time limit adds 5 first and is judged after that: -3 becomes 2 and stays, -5 becomes 0 and turns
// into 5, and 32767 would pass 60 and also turns into 5. A flag of 5 counts as Yes, so it goes to
// No.
TEST_F(SetupFormTest, ValuesOutOfRangeShowAsNumbersAndSpaceBringsThemBack)
{
    struct Case {
        int row;
        // A lambda without captures converts to this pointer, so each case can spoil one field of
        // a fresh default record.
        void (*set)(ConfigRecord&);
        const char* shown;
        const char* after_space;
    };
    const Case cases[] = {
        {0, [](ConfigRecord& r) { r.com_port = 3; }, "COM3", "COM1"},
        {1, [](ConfigRecord& r) { r.ansi_mode = 7; }, "7", "Monochrome"},
        {4, [](ConfigRecord& r) { r.extractor = 9; }, "9", "pkxarc"},
        {5, [](ConfigRecord& r) { r.log_calls = 5; }, "Yes", "No"},
        {7, [](ConfigRecord& r) { r.time_limit = -3; }, "-3", "2"},
        {7, [](ConfigRecord& r) { r.time_limit = 32767; }, "32767", "5"},
        {7, [](ConfigRecord& r) { r.time_limit = -5; }, "-5", "5"},
    };
    for (const Case& c : cases) {
        record = config_defaults(scratch.path);
        c.set(record);
        draw_setup_form(screen, record, ORIGIN);
        EXPECT_EQ(value_shown(c.row), c.shown) << "row " << c.row;
        space_on(c.row);
        EXPECT_EQ(value_shown(c.row), c.after_space) << "row " << c.row;
    }
}

// An arrow arrives as two codes, KEY_EXTENDED and then the key. Rows wrap at both ends, so UP on
// row 0 gives row 9 and RETURN on row 9 gives row 0. 'P' and 'H' have the codes of DOWN and UP:
// down, down, up ends on row 1.
TEST_F(SetupFormTest, KeysMoveTheSelectionRoundTheForm)
{
    struct Case {
        std::vector<int> keys;
        int row;
    };
    const Case cases[] = {
        {{KEY_EXTENDED, KEY_UP}, 9},                          // up from row 0
        {{KEY_EXTENDED, KEY_UP, KEY_RETURN}, 0},              // RETURN on row 9
        {{KEY_RETURN, KEY_RETURN, KEY_RETURN}, 3},
        {{KEY_EXTENDED, KEY_DOWN, KEY_EXTENDED, KEY_DOWN}, 2},
        {{'P', 'P', 'H'}, 1},                                 // only the code counts
        {{'x', 'j', '\t', 1}, 0},                             // other keys do nothing
        {{KEY_EXTENDED, 75, KEY_EXTENDED, 77}, 0},            // left and right
    };
    for (const Case& c : cases) {
        keys.codes.assign(c.keys.begin(), c.keys.end());
        EXPECT_EQ(run(), FormEnd::input_ended);
        EXPECT_EQ(screen.cursor_row(), ORIGIN.row + c.row) << "case ending on row " << c.row;
        EXPECT_EQ(screen.cursor_col(), ORIGIN.col + VALUE_COLUMN_OFFSET);
    }
    // The SPACE queued behind ESC would toggle row 1 if it were read, so the record is compared
    // with this copy as well as the queue.
    ConfigRecord before = record;
    keys.press({KEY_EXTENDED, KEY_DOWN, KEY_ESC, KEY_SPACE});
    EXPECT_EQ(run(), FormEnd::escape);
    EXPECT_EQ(keys.codes.size(), 1u);   // nothing is read after ESC
    EXPECT_EQ(record, before);
}

TEST_F(SetupFormTest, TypedWorkDirectoryGetsItsSeparator)
{
    // Only this spelling exists. "sUB" must be found by a search that ignores case, yet the record
    // keeps the spelling that was typed.
    fs::create_directory(scratch.path + "/Sub");
    struct Case {
        std::string typed;
        std::string stored;
    };
    const Case cases[] = {
        {scratch.path + "/Sub", scratch.path + "/Sub/"},
        {scratch.path + "/Sub/", scratch.path + "/Sub/"},
        {scratch.path + "\\Sub", scratch.path + "/Sub/"},     // a backslash is a separator too
        {scratch.path + "\\Sub\\", scratch.path + "/Sub/"},
        {scratch.path + "/sUB", scratch.path + "/sUB/"},      // found without regard to case
    };
    for (const Case& c : cases) {
        // The "\r" ends the line and returns control to the form, which then finds no more keys.
        EXPECT_EQ(space_on(WORK_DIR_ROW, c.typed + "\r"), FormEnd::input_ended);
        EXPECT_EQ(std::string(record.temp_dir), c.stored) << c.typed;
        EXPECT_EQ(value_shown(WORK_DIR_ROW), c.stored);
    }
}

TEST_F(SetupFormTest, EmptyLineKeepsTheDirectoryButStillTestsIt)
{
    const std::string kept = record.temp_dir;
    space_on(WORK_DIR_ROW, "\r");
    EXPECT_EQ(std::string(record.temp_dir), kept);
    EXPECT_EQ(value_shown(WORK_DIR_ROW), kept);

    // The kept directory is gone: the empty line fails the test.
    std::strcpy(record.temp_dir, (scratch.path + "/gone/").c_str());
    // After the error the form waits for a key, and none is left, so the message is still on the
    // screen when it is compared.
    EXPECT_EQ(space_on(WORK_DIR_ROW, "\r"), FormEnd::input_ended);
    EXPECT_EQ(value_shown(WORK_DIR_ROW), "ERROR: No such file or directory.  Press any key");
}

TEST_F(SetupFormTest, RowSixIsTypedAgainUntilTheDirectoryPasses)
{
    // This path exists but is no directory, so it must give an error text different from that of a
    // missing one.
    std::ofstream(scratch.path + "/plain.txt") << "x";
    struct Case {
        std::string typed;
        std::string error;
    };
    const Case cases[] = {
        {scratch.path + "/missing", "No such file or directory"},
        {"/no-such-kestrova-dir/deeper", "No such file or directory"},
        {scratch.path + "/plain.txt", "Not a directory"},
    };
    for (const Case& c : cases) {
        // The keys end at "Press any key": the message stays, and the cursor is still on screen
        // row 6 + 6 = 12.
        EXPECT_EQ(space_on(WORK_DIR_ROW, c.typed + "\r"), FormEnd::input_ended);
        EXPECT_EQ(value_shown(WORK_DIR_ROW), "ERROR: " + c.error + ".  Press any key") << c.typed;
        EXPECT_EQ(screen.cursor_row(), ORIGIN.row + WORK_DIR_ROW);
    }

    // Neither ESC nor the arrows leave the row: after the error any key, then the line
    // again, until a directory passes.
    fs::create_directory(scratch.path + "/good");
    // Everything up to run() is one script for a single run: a line that fails, a key to dismiss
    // the error, an arrow, a line that passes, and then UP and SPACE for the form.
    press_space_on(WORK_DIR_ROW);
    keys.type(scratch.path + "/missing\r");
    keys.press({KEY_ESC});                                  // "press any key"
    keys.press({KEY_EXTENDED, KEY_UP});                     // ignored while typing
    keys.type(scratch.path + "/good\r");
    keys.press({KEY_EXTENDED, KEY_UP, KEY_SPACE});          // back in the form: row 5
    EXPECT_EQ(run(), FormEnd::input_ended);
    EXPECT_EQ(std::string(record.temp_dir), scratch.path + "/good/");
    EXPECT_EQ(value_shown(WORK_DIR_ROW), scratch.path + "/good/");
    // Log Calls was No. Yes here proves that the last UP went from row 6 to row 5 and that the
    // earlier one moved nothing.
    EXPECT_EQ(value_shown(5), "Yes");
}

TEST_F(SetupFormTest, LineEditingEchoesAndTakesCharactersBack)
{
    fs::create_directory(scratch.path + "/ab");
    press_space_on(WORK_DIR_ROW);
    // Two of the four letters are taken back, so "abxy" must end as "ab".
    keys.type(scratch.path + "/abxy");
    keys.press({KEY_BACKSPACE, KEY_BACKSPACE});
    run();   // the keys run out in the middle of the line
    EXPECT_EQ(value_shown(WORK_DIR_ROW), scratch.path + "/ab");
    // The cursor stands just behind the text: value column 27, plus 18 characters of scratch path,
    // plus 3 for "/ab", gives 48.
    EXPECT_EQ(screen.cursor_col(), ORIGIN.col + VALUE_COLUMN_OFFSET + int(scratch.path.size()) + 3);

    // ESC empties the line typed so far; control codes are not taken.
    press_space_on(WORK_DIR_ROW);
    keys.type("garbage");
    // ESC comes first, to drop "garbage". Had one of the other three codes been taken, it would
    // stand in front of the path and the directory would not be found.
    keys.press({KEY_ESC, 1, 127, '\t'});
    keys.type(scratch.path + "/ab\r");
    run();
    EXPECT_EQ(std::string(record.temp_dir), scratch.path + "/ab/");
    EXPECT_EQ(value_shown(WORK_DIR_ROW), scratch.path + "/ab/");
}

TEST_F(SetupFormTest, LineTakesAtMost79CharactersAndTheFormIsRedrawnWhole)
{
    // A directory whose path is exactly 79 characters long.
    std::string name(WORK_DIR_INPUT_MAX - scratch.path.size() - 1, 'd');
    // The scratch path has 18 characters, so the name gets 79 - 18 - 1 = 60 and the whole comes to
    // 79.
    std::string dir = scratch.path + "/" + name;
    ASSERT_EQ(dir.size(), WORK_DIR_INPUT_MAX);
    fs::create_directory(dir);
    // The four z go past the limit and must be dropped; with even one of them the path would name
    // no directory.
    EXPECT_EQ(space_on(WORK_DIR_ROW, dir + "zzzz\r"), FormEnd::input_ended);
    EXPECT_EQ(std::string(record.temp_dir), dir + "/");
    // The separator is added after the limit has been applied, so temp_dir has to hold 80
    // characters and the NUL.
    EXPECT_EQ(std::strlen(record.temp_dir), 80u);
    // The long value ran on into row 7, which is drawn again over it.
    EXPECT_EQ(screen_row(ORIGIN.row + 7), "Time Limit              : 45");
}

TEST_F(SetupFormTest, ControlBytesFromADamagedFileDoNotReachTheTerminal)
{
    // A hex escape runs on over all hex digits that follow it; '[' and 'x' end these two, which
    // leaves the single bytes 0x1B and 0x07.
    std::strcpy(record.temp_dir, "/tmp/\x1b[2J\x07x/");
    // Drops what SetUp sent while clearing and drawing the screen, so the searches below see this
    // drawing only.
    console.shown.clear();
    draw_setup_form(screen, record, ORIGIN);
    EXPECT_EQ(console.shown.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(console.shown.find('\x07'), std::string::npos);
    // Each control byte becomes one '?', and the printable rest of the sequence stays.
    EXPECT_EQ(value_shown(WORK_DIR_ROW), "/tmp/?[2J?x/");
}

// The whole program in a directory of its own.
class SetupRunTest : public ::testing::Test {
protected:
    // run_setup finds its file in the current directory, which belongs to the whole process, so
    // the old one is kept for TearDown.
    void SetUp() override
    {
        old = fs::current_path();
        fs::current_path(scratch.path);
    }
    // Runs before the members are destroyed, so the scratch directory is no longer the current one
    // when ScratchDir removes it.
    void TearDown() override { fs::current_path(old); }

    // A file that cannot be opened gives an empty vector, the same as an empty file, so indexing
    // into the result needs the file to be there.
    std::vector<uint8_t> file_bytes(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
    }
    std::string screen_row(int row) const { return trimmed(screen.model().row_text(row)); }

    ScratchDir scratch;
    fs::path old;
    RecordingConsole console;
    FormScreen screen{console};
    ScriptedKeys keys;
};

TEST_F(SetupRunTest, ScreenAndSaveOnEsc)
{
    // SPACE on row 0 turns COM1 into COM2, so the saved file must have 2 and not the default port
    // in byte 0.
    keys.press({KEY_SPACE, KEY_ESC});
    EXPECT_EQ(run_setup(screen, keys), SetupEnd::saved);
    EXPECT_EQ(screen_row(1), "");
    EXPECT_EQ(screen_row(2), "");
    EXPECT_EQ(screen_row(3), "Kestrova v3.4 Setup");
    EXPECT_EQ(screen_row(4), SETUP_NOTICE);
    EXPECT_EQ(screen_row(5), "");
    EXPECT_EQ(screen_row(6), "Port                    : COM2");
    // The form fills rows 6 to 15, and the key help comes on row 17.
    EXPECT_EQ(screen_row(17), "Exit-ESC  Accept-RETURN  Toggle-SPACE  Last-UP  Next-DOWN");
    EXPECT_EQ(screen.cursor_row(), 19);
    EXPECT_EQ(screen.cursor_col(), 1);

    std::vector<uint8_t> bytes = file_bytes("kestrova.cfg");
    // Stops the test at a wrong size, because the lines below index into the bytes.
    ASSERT_EQ(bytes.size(), CONFIG_FILE_SIZE);
    const std::vector<uint8_t> head = {2, 0, 0, 0, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), head);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[16])), "");   // each node's current directory
    EXPECT_EQ(bytes[100], 45);
}

TEST_F(SetupRunTest, UpperCaseFileIsTheOneEditedAndAnEndWithoutEscLeavesItAlone)
{
    ConfigRecord stored = config_defaults("/var/tmp");
    stored.time_limit = 30;
    ConfigBytes written = config_encode(stored);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before run_setup opens it.
    std::ofstream("KESTROVA.CFG", std::ios::binary).write(reinterpret_cast<const char*>(written.data()), written.size());

    keys.press({KEY_EXTENDED, KEY_UP, KEY_SPACE});   // toggled, but never saved
    EXPECT_EQ(run_setup(screen, keys), SetupEnd::not_saved);
    EXPECT_EQ(screen_row(6 + 6), "Temp Work Dir           : /var/tmp/");
    EXPECT_EQ(screen_row(6 + 7), "Time Limit              : 30");
    // UP and SPACE changed row 9 in memory only, so the file must still match byte for byte.
    EXPECT_EQ(file_bytes("KESTROVA.CFG"), std::vector<uint8_t>(written.begin(), written.end()));

    keys.press({KEY_EXTENDED, KEY_UP, KEY_SPACE, KEY_ESC});
    EXPECT_EQ(run_setup(screen, keys), SetupEnd::saved);
    // Byte 104 holds Read CALLINFO, the setting of row 9. The first run's toggle was lost, so this
    // one starts from No again.
    EXPECT_EQ(file_bytes("KESTROVA.CFG")[104], 1);
    // A single directory entry shows that the save went into the upper-case file and left no
    // lower-case one beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST_F(SetupRunTest, FileThatCanNeitherBeOpenedNorCreated)
{
    // A directory under the file's name blocks both opening and creating it.
    fs::create_directory("kestrova.cfg");   // fails for root as well
    keys.press({KEY_ESC});
    EXPECT_EQ(run_setup(screen, keys), SetupEnd::cannot_create);
    EXPECT_EQ(screen_row(17), "Exit-ESC  Accept-RETURN  Toggle-SPACE  Last-UP  Next-DOWN");
    EXPECT_EQ(screen_row(18), "Cannot create KESTROVA.CFG");
    EXPECT_EQ(screen_row(6), "");   // no form
    // The ESC is still queued, so no form ran to read it.
    EXPECT_EQ(keys.codes.size(), 1u);
    EXPECT_TRUE(fs::is_directory("kestrova.cfg"));
}
