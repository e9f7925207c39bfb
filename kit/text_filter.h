// Text from outside the door (a member, a text file) on its way to the caller and the
// operator's screen. Printable bytes pass, and of the controls CR, LF, TAB, BS and FF.
// With ANSI colour on, colour (SGR) passes too, and cursor moves, held within the text
// area; erase in line passes, erase of the whole display becomes the erase of the text area.
// Every other control byte is dropped, and every other sequence whole: nothing that makes
// the terminal answer, sets a title, loads or remaps anything, or changes a mode or a
// character set. A sequence goes out only once it has ended and been found harmless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova {

// The rows and columns the cursor is kept within, 1-based.
struct TextArea {
    int cols;
    int rows;
};

class TextFilter {
public:
    // The cursor is at row, col when the text starts. With a line_room, no line goes past
    // that column of the caller's terminal: a character that would is put on a line of its
    // own (a line feed goes out before it), and blanks past it are dropped, as they would
    // only wrap. 0 for none.
    TextFilter(bool ansi, TextArea area, int row, int col, int line_room = 0);

    // Append to out what of text may go out. A sequence cut at the end of text waits for
    // the rest in the next call; one that never ends never goes out.
    void pass(std::string_view text, std::string& out);

private:
    enum class State : uint8_t { text, escape, escape_intermediate, control_sequence, string };

    void text_byte(uint8_t b, std::string& out);
    void sequence_byte(uint8_t b, std::string& out);
    void end_control_sequence(uint8_t final_byte, std::string& out);
    void line_down() { row_ += row_ < area_.rows ? 1 : 0; }
    int parameter(size_t n) const;

    void new_line() { line_down(), col_ = line_col_ = 1; }
    bool past_line_room() const { return line_room_ > 0 && line_col_ > line_room_; }

    bool ansi_;
    TextArea area_;
    int row_, col_;   // col_ is one past the last column after the last column was written
    int line_room_;
    int line_col_;    // the column of the caller's terminal, which may be wider than the area
    State state_ = State::text;
    std::string parameters_;
    bool refused_ = false;   // the sequence in hand is dropped whatever its end
};

}  // namespace kestrova
