// The 80 x 25 local screen as a cell model (libvterm), fed with every byte the door
// writes to the console. Rows 1 to 23 scroll; rows 24 and 25 are the status lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace kestrova::platform {

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 25;
constexpr int TEXT_ROWS = 23;

struct Cell {
    uint8_t ch = ' ';       // the byte shown (code page 437 as the door writes it)
    uint8_t attribute = 7;  // PC attribute: foreground bits 0-3, background bits 4-7
};

class ScreenModel {
public:
    ScreenModel();
    ~ScreenModel();
    ScreenModel(const ScreenModel&) = delete;
    ScreenModel& operator=(const ScreenModel&) = delete;

    void feed(const uint8_t* bytes, size_t n);
    void feed(const std::string& bytes) { feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

    // 1-based cursor.
    int cursor_col() const;
    int cursor_row() const;
    Cell cell(int col, int row) const;          // 1-based
    std::string row_text(int row) const;        // 80 bytes

    // The SGR sequence that gives the model's current pen again.
    std::string pen_sgr() const;

    // The whole screen, cursor and pen as bytes, and back.
    std::vector<uint8_t> snapshot() const;
    // Escape sequences that redraw a snapshot on an 80 x 25 terminal and leave the
    // scrolling region, cursor and pen as they were. Empty when the snapshot is not valid.
    static std::string redraw_sequence(const std::vector<uint8_t>& snapshot);

private:
    VTerm* vt_;
    // libvterm 0.1.4 reads past its argument array on a control sequence of more than 16
    // arguments. feed() drops every separator (':' or ';') beyond the 15th of a run of
    // parameter bytes (0x30 to 0x3F, with C0 controls between them), wherever it stands.
    int separators_in_run_ = 0;
    VTermScreen* screen_;
    VTermState* state_;
};

// The SGR sequence for a PC attribute on a terminal.
std::string attribute_sgr(uint8_t attribute);

// Hand a snapshot to the program about to be exec'd: an inherited memory file whose
// descriptor KESTROVA_SCREEN names. take_handed_screen reads and closes it.
bool hand_screen_over(const std::vector<uint8_t>& snapshot);
std::vector<uint8_t> take_handed_screen();

}  // namespace kestrova::platform
