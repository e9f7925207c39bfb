#include "kit/text_filter.h"

#include <algorithm>

namespace kestrova {

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t BEL = 0x07;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t SUB = 0x1A;
constexpr uint8_t DEL = 0x7F;
constexpr int TAB_STOP = 8;

// The control bytes that go out as they are.
constexpr uint8_t PASSING_CONTROLS[] = {'\b', '\t', '\n', '\f', '\r'};

// After ESC: the strings (OSC, DCS, SOS, PM, APC), dropped up to their end.
constexpr std::string_view STRING_INTRODUCERS = "]PX^_";

// A control sequence's parameters beyond this many bytes make it no sequence we pass.
constexpr size_t LONGEST_PARAMETERS = 32;
constexpr int LARGEST_PARAMETER = 9999;

enum class Action : uint8_t { colour, up, down, forward, back, position, erase_line, erase_display };

struct SequenceEnd {
    uint8_t final_byte;
    Action action;
};

// The control sequences that pass, by their final byte; every other final drops its sequence.
constexpr SequenceEnd PASSING_SEQUENCES[] = {
    {'m', Action::colour},   {'A', Action::up},       {'B', Action::down},
    {'C', Action::forward},  {'D', Action::back},     {'H', Action::position},
    {'f', Action::position}, {'K', Action::erase_line}, {'J', Action::erase_display},
};

bool passing_control(uint8_t b)
{
    return std::find(std::begin(PASSING_CONTROLS), std::end(PASSING_CONTROLS), b) != std::end(PASSING_CONTROLS);
}

int next_tab_stop(int col) { return (col - 1) / TAB_STOP * TAB_STOP + TAB_STOP + 1; }

bool is_intermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_parameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool ends_escape(uint8_t b) { return b >= 0x30 && b <= 0x7E; }

void put_sequence(std::string& out, int n, char final_byte)
{
    out += "\x1b[" + std::to_string(n) + final_byte;
}

void put_position(std::string& out, int row, int col)
{
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

}  // namespace

TextFilter::TextFilter(bool ansi, TextArea area, int row, int col, int line_room)
    : ansi_(ansi),
      area_(area),
      row_(std::clamp(row, 1, area.rows)),
      col_(std::clamp(col, 1, area.cols)),
      line_room_(std::max(0, line_room)),
      line_col_(col_)
{
}

void TextFilter::pass(std::string_view text, std::string& out)
{
    for (char c : text) {
        uint8_t b = uint8_t(c);
        if (state_ == State::text)
            text_byte(b, out);
        else
            sequence_byte(b, out);
    }
}

// A byte outside any sequence; the cursor is followed as the terminal moves it (a line feed
// goes out as CR LF).
void TextFilter::text_byte(uint8_t b, std::string& out)
{
    if (b == ESC && ansi_) {
        state_ = State::escape;
        return;
    }
    if (b < 0x20 && !passing_control(b))
        return;
    if (b == DEL)
        return;
    if (past_line_room() && (b == ' ' || b == '\t'))
        return;
    if (past_line_room() && b > ' ') {
        out += '\n';
        new_line();
    }
    out += char(b);
    switch (b) {
    case '\r': col_ = line_col_ = 1; break;
    case '\n': new_line(); break;
    case '\f': line_down(); break;
    case '\b':
        col_ = std::max(1, std::min(col_, area_.cols) - 1);
        line_col_ = std::max(1, line_col_ - 1);
        break;
    case '\t':
        col_ = std::min(area_.cols, next_tab_stop(std::min(col_, area_.cols)));
        line_col_ = next_tab_stop(line_col_);
        if (line_room_ > 0)
            line_col_ = std::min(line_col_, line_room_ + 1);   // a tab stops at the last column
        break;
    default:
        if (col_ > area_.cols) {
            line_down();
            col_ = 1;
        }
        ++col_;
        ++line_col_;
        break;
    }
}

void TextFilter::sequence_byte(uint8_t b, std::string& out)
{
    switch (state_) {
    case State::text: break;
    case State::escape:
        if (b == '[') {
            state_ = State::control_sequence;
            parameters_.clear();
            refused_ = false;
            return;
        }
        if (b == ESC)
            return;
        if (STRING_INTRODUCERS.find(char(b)) != std::string_view::npos) {
            state_ = State::string;
            return;
        }
        if (is_intermediate(b)) {
            state_ = State::escape_intermediate;   // a character set, a line size, ...
            return;
        }
        state_ = State::text;
        if (ends_escape(b))
            return;   // a reset, a saved cursor, a keypad mode, an identification request: dropped
        break;        // no sequence: the byte is text
    case State::escape_intermediate:
        if (is_intermediate(b))
            return;
        state_ = State::text;
        if (ends_escape(b))
            return;
        break;
    case State::control_sequence:
        if (is_parameter(b)) {
            // A private mark (?, <, =, >) or a sub-parameter makes it no sequence we pass.
            bool plain = (b >= '0' && b <= '9') || b == ';';
            refused_ = refused_ || !plain || parameters_.size() >= LONGEST_PARAMETERS;
            if (!refused_)
                parameters_ += char(b);
            return;
        }
        if (is_intermediate(b)) {
            refused_ = true;
            return;
        }
        state_ = State::text;
        if (is_final(b)) {
            if (!refused_)
                end_control_sequence(b, out);
            return;
        }
        break;   // cut short by a control byte or a byte above 127, which is text
    case State::string:
        if (b == BEL || b == CAN || b == SUB)
            state_ = State::text;
        else if (b == ESC)
            state_ = State::escape;   // it ends the string; ESC \ (ST) is then dropped as an escape
        else if (b == '\n')
            break;   // a string left open ends with its line: one stray start hides one line at most
        return;
    }
    state_ = State::text;
    text_byte(b, out);
}

// The n-th parameter (from 0) of the sequence in hand; 0 when it is left out.
int TextFilter::parameter(size_t n) const
{
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        at = parameters_.find(';', at);
        if (at == std::string::npos)
            return 0;
        ++at;
    }
    int value = 0;
    for (; at < parameters_.size() && parameters_[at] != ';'; ++at)
        value = std::min(LARGEST_PARAMETER, value * 10 + (parameters_[at] - '0'));
    return value;
}

void TextFilter::end_control_sequence(uint8_t final_byte, std::string& out)
{
    const SequenceEnd* end = std::find_if(std::begin(PASSING_SEQUENCES), std::end(PASSING_SEQUENCES),
                                          [final_byte](const SequenceEnd& e) { return e.final_byte == final_byte; });
    if (end == std::end(PASSING_SEQUENCES))
        return;
    int count = std::max(1, parameter(0));
    int col = std::min(col_, area_.cols);
    switch (end->action) {
    case Action::colour: out += "\x1b[" + parameters_ + "m"; break;
    // Moves go no further than the edge of the text area: below it lie the operator's status
    // rows, which a terminal's own stop at its last row would not keep.
    case Action::up:
        count = std::min(count, row_ - 1);
        row_ -= count;
        if (count > 0)
            put_sequence(out, count, 'A');
        break;
    case Action::down:
        count = std::min(count, area_.rows - row_);
        row_ += count;
        if (count > 0)
            put_sequence(out, count, 'B');
        break;
    case Action::forward:
        count = std::min(count, area_.cols - col);
        col_ = col + count;
        line_col_ += count;
        if (count > 0)
            put_sequence(out, count, 'C');
        break;
    case Action::back:
        count = std::min(count, col - 1);
        col_ = col - count;
        line_col_ = std::max(1, line_col_ - count);
        if (count > 0)
            put_sequence(out, count, 'D');
        break;
    case Action::position:
        row_ = std::clamp(parameter(0), 1, area_.rows);
        col_ = line_col_ = std::clamp(parameter(1), 1, area_.cols);
        put_position(out, row_, col_);
        break;
    case Action::erase_line:
        if (parameter(0) <= 2)
            put_sequence(out, parameter(0), 'K');
        break;
    case Action::erase_display:
        // The whole display: the text area's rows, each erased, and the cursor home, as the
        // PC's ANSI driver that ANSI screens are drawn for does. Part of it reaches beyond
        // the text area: dropped.
        if (parameter(0) != 2)
            break;
        for (int row = 1; row <= area_.rows; ++row) {
            put_position(out, row, 1);
            out += "\x1b[2K";
        }
        row_ = col_ = line_col_ = 1;
        put_position(out, row_, col_);
        break;
    }
}

}  // namespace kestrova
