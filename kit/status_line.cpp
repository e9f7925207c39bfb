#include "kit/status_line.h"

#include "kit/colours.h"
#include "kit/terminal.h"
#include "platform/screen.h"

#include <array>
#include <string>

namespace kestrova {

namespace {

constexpr int FIRST_ROW = platform::TEXT_ROWS + 1;
constexpr int LAST_ROW = platform::SCREEN_ROWS;

// A piece of a status row: a label's fixed text, or a field's value. A piece whose column
// is AFTER runs on right after the piece before it, so that the pieces from one with a
// column of its own on form a run, drawn together. A run may instead end at a column.
constexpr int AFTER = 0;
constexpr int TO_ROW_END = -1;   // a width: blanks up to the last column

struct StatusPiece {
    int row;
    int column;          // AFTER, a first column, or -(last column) for a run that ends there
    int width;           // the fewest columns taken: a shorter text is padded with blanks
    uint8_t colour;
    const char* label;   // nullptr for a field's value
    StatusField field;
};

constexpr StatusPiece label(int row, int column, const char* text, int width = 0)
{
    return {row, column, width, colour::STATUS_LABEL, text, StatusField::version};
}

constexpr StatusPiece value(int row, int column, StatusField field, int width = 0,
                            uint8_t colour = colour::STATUS_VALUE)
{
    return {row, column, width, colour, nullptr, field};
}

constexpr int ending_at(int column) { return -column; }

constexpr StatusPiece PIECES[] = {
    label(24, 1, "Kestrova "),
    value(24, AFTER, StatusField::version, 0, colour::STATUS_LABEL),
    label(24, AFTER, "  Port-"),
    value(24, AFTER, StatusField::port),
    label(24, AFTER, "  Mode-"),
    value(24, AFTER, StatusField::mode),
    label(24, AFTER, "  Video-"),
    value(24, AFTER, StatusField::video),
    label(24, AFTER, "  Extractor-"),
    // Padded, so that what an earlier archive showed leaves nothing behind. The version
    // text goes over the end of a kind's label, and the minutes over the end of the version.
    value(24, 66, StatusField::extractor, 7),
    value(24, 71, StatusField::self_extractor),
    value(24, 75, StatusField::minutes_left, 6),

    label(25, 1, "File-"),
    value(25, AFTER, StatusField::file),
    label(25, AFTER, "  TmpDir-"),
    value(25, AFTER, StatusField::temp_dir),
    label(25, AFTER, "", TO_ROW_END),   // the rest of an earlier, longer name goes
    label(25, ending_at(78), "User-"),
    value(25, AFTER, StatusField::user),
};
constexpr size_t PIECE_COUNT = std::size(PIECES);

constexpr size_t FIELD_COUNT = size_t(StatusField::user) + 1;
std::array<std::string, FIELD_COUNT> values;

std::string piece_text(const StatusPiece& piece, int column)
{
    std::string text = piece.label != nullptr ? piece.label : values[size_t(piece.field)];
    int width = piece.width == TO_ROW_END ? platform::SCREEN_COLS + 1 - column : piece.width;
    if (int(text.size()) < width)
        text.append(size_t(width - int(text.size())), ' ');
    return text;
}

// The first piece of the run that piece i is part of.
size_t run_head(size_t i)
{
    while (i > 0 && PIECES[i].column == AFTER)
        --i;
    return i;
}

void draw_run(size_t head)
{
    size_t end = head + 1;
    while (end < PIECE_COUNT && PIECES[end].column == AFTER)
        ++end;
    int column = PIECES[head].column;
    if (column < 0) {
        int length = 0;
        for (size_t i = head; i < end; ++i)
            length += int(piece_text(PIECES[i], 1).size());
        column = -column + 1 - length;   // scr_gotoxy holds it at column 1
    }
    int col, row;
    scr_wherexy(col, row);
    scr_gotoxy(column, PIECES[head].row);
    for (size_t i = head; i < end; ++i) {
        std::string text = piece_text(PIECES[i], column);
        if (!text.empty())
            scr_put_status(text.c_str(), PIECES[i].colour);
        column += int(text.size());
    }
    scr_gotoxy(col, row);
}

}  // namespace

void status_clear()
{
    values = {};
    scr_scroll(0, FIRST_ROW - 1, platform::SCREEN_COLS - 1, LAST_ROW - 1, 0, colour::STATUS_LABEL);
}

void status_set(std::initializer_list<StatusValue> set)
{
    bool drawn[PIECE_COUNT] = {};
    for (const StatusValue& v : set)
        values[size_t(v.field)] = std::string(v.text);
    for (size_t i = 0; i < PIECE_COUNT; ++i) {
        if (PIECES[i].label != nullptr)
            continue;
        bool was_set = false;
        for (const StatusValue& v : set)
            was_set = was_set || v.field == PIECES[i].field;
        size_t head = run_head(i);
        if (was_set && !drawn[head]) {
            drawn[head] = true;
            draw_run(head);
        }
    }
}

}  // namespace kestrova
