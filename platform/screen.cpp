/*
 * Keeps the local screen as a libvterm model and carries it across an exec. Bytes go in through
 * feed, which converts them for the model, and cell turns the model's cells back into bytes and PC
 * attributes. snapshot packs cells, cursor and pen into a byte block; hand_screen_over puts that
 * in a memory file, take_handed_screen in the next program reads it, and redraw_sequence checks it
 * and turns it into escape sequences. Columns and rows are 1-based outside the model.
 */
#include "platform/screen.h"

#include "platform/vterm_colours.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kestrova::platform {

namespace {

// PC colour numbers to ANSI colour numbers (the low three bits differ in order).
constexpr uint8_t PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Snapshot layout: "KSCR" 1, 25 x 80 cells of (byte, attribute), cursor column and row,
// then the length and bytes of the pen's SGR sequence.
constexpr char SNAPSHOT_MAGIC[5] = {'K', 'S', 'C', 'R', 1};
constexpr size_t CELLS_AT = sizeof SNAPSHOT_MAGIC;
// 5 + 25 * 80 * 2 puts the cursor at 4005, and so the pen's length byte at 4007.
constexpr size_t CURSOR_AT = CELLS_AT + SCREEN_ROWS * SCREEN_COLS * 2;
constexpr size_t PEN_AT = CURSOR_AT + 2;

constexpr const char* SCREEN_ENV = "KESTROVA_SCREEN";

std::string cursor_to(int col, int row)
{
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

}  // namespace

std::string attribute_sgr(uint8_t attribute)
{
    // 0x1E has foreground 14 and background 1: 90 + 3 and 40 + 4 give ESC[0;93;44m.
    int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x0F;
    std::string s = "\x1b[0;";
    s += std::to_string((fg & 8 ? 90 : 30) + PC_TO_ANSI[fg & 7]);
    s += ";";
    s += std::to_string((bg & 8 ? 100 : 40) + PC_TO_ANSI[bg & 7]);
    s += "m";
    return s;
}

ScreenModel::ScreenModel()
{
    vt_ = vterm_new(SCREEN_ROWS, SCREEN_COLS);
    // The door writes bytes of code page 437, one cell each: high bytes go in as private
    // code points (feed), so the model runs in UTF-8 mode.
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 0);
    vterm_screen_reset(screen_, 1);
    state_ = vterm_obtain_state(vt_);
    // libvterm 0.1.4 loops for ever on REP (CSI b) before any character was shown: one
    // blank is shown, and the cursor goes back.
    feed(" \r");
}

// Freeing vt_ also frees the screen and state obtained from it.
ScreenModel::~ScreenModel() { vterm_free(vt_); }

void ScreenModel::feed(const uint8_t* bytes, size_t n)
{
    constexpr int MAX_SEPARATORS = 15;
    std::string in;
    in.reserve(n + n / 8);
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = bytes[i];
        if (c == ':' || c == ';') {
            // The count lives in the object, so a sequence split over two calls is still held to
            // 15 separators, that is 16 arguments.
            if (++separators_in_run_ > MAX_SEPARATORS)
                continue;
        } else if (!((c >= 0x30 && c <= 0x3F) || c < 0x20)) {
            separators_in_run_ = 0;
        }
        if (c >= 0x80) {
            char cell[3];
            high_byte_utf8(c, cell);
            in.append(cell, 3);
        } else {
            in += char(c);
        }
    }
    if (!in.empty())
        vterm_input_write(vt_, in.data(), in.size());
    vterm_screen_flush_damage(screen_);
}

int ScreenModel::cursor_col() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    return pos.col + 1;
}

int ScreenModel::cursor_row() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    return pos.row + 1;
}

Cell ScreenModel::cell(int col, int row) const
{
    Cell out;
    VTermScreenCell c;
    if (col < 1 || col > SCREEN_COLS || row < 1 || row > SCREEN_ROWS)
        return out;
    if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c))
        return out;
    uint32_t ch = c.chars[0];
    std::optional<uint8_t> high = high_byte_of(ch);
    // A cell never written holds 0 and reads as a blank; a private code point becomes its high
    // byte again, and what has no byte becomes '?'.
    out.ch = ch == 0 ? ' ' : high ? *high : ch < 0x80 ? uint8_t(ch) : '?';
    uint8_t f = pc_colour(c.fg, true, c.attrs.bold);
    uint8_t b = pc_colour(c.bg, false, false);
    out.attribute = uint8_t((b << 4) | f);
    return out;
}

std::string ScreenModel::row_text(int row) const
{
    std::string s;
    for (int col = 1; col <= SCREEN_COLS; ++col)
        s += char(cell(col, row).ch);
    return s;
}

std::string ScreenModel::pen_sgr() const { return vterm_pen_sgr(state_); }

std::vector<uint8_t> ScreenModel::snapshot() const
{
    std::vector<uint8_t> out(SNAPSHOT_MAGIC, SNAPSHOT_MAGIC + sizeof SNAPSHOT_MAGIC);
    for (int row = 1; row <= SCREEN_ROWS; ++row)
        for (int col = 1; col <= SCREEN_COLS; ++col) {
            Cell c = cell(col, row);
            out.push_back(c.ch);
            out.push_back(c.attribute);
        }
    out.push_back(uint8_t(cursor_col()));
    out.push_back(uint8_t(cursor_row()));
    std::string pen = pen_sgr();
    out.push_back(uint8_t(pen.size()));
    out.insert(out.end(), pen.begin(), pen.end());
    return out;
}

std::string ScreenModel::redraw_sequence(const std::vector<uint8_t>& snap)
{
    if (snap.size() < PEN_AT + 1 || std::memcmp(snap.data(), SNAPSHOT_MAGIC, sizeof SNAPSHOT_MAGIC) != 0)
        return "";
    size_t pen_len = snap[PEN_AT];
    // The length byte must account for exactly the rest: a pen of 4 bytes needs a snapshot of
    // 4012.
    if (snap.size() != PEN_AT + 1 + pen_len)
        return "";
    int col = snap[CURSOR_AT], row = snap[CURSOR_AT + 1];
    if (col < 1 || col > SCREEN_COLS || row < 1 || row > SCREEN_ROWS)
        return "";
    std::string pen(snap.begin() + long(PEN_AT + 1), snap.end());
    // The first byte after ESC[ that is no digit or semicolon must be the closing m, so no other
    // control sequence reaches the terminal through the pen.
    if (pen.size() < 3 || pen.compare(0, 2, "\x1b[") != 0 || pen.back() != 'm' ||
        pen.find_first_not_of("0123456789;", 2) != pen.size() - 1)
        return "";

    std::string s = "\x1b[r\x1b[0m\x1b[H";
    // -1 equals no attribute byte, so the first cell always sends its colours.
    int current = -1;
    for (int r = 1; r <= SCREEN_ROWS; ++r) {
        s += cursor_to(1, r);
        for (int c = 1; c <= SCREEN_COLS; ++c) {
            size_t at = CELLS_AT + size_t((r - 1) * SCREEN_COLS + (c - 1)) * 2;
            uint8_t ch = snap[at], attr = snap[at + 1];
            if (attr != current) {
                s += attribute_sgr(attr);
                current = attr;
            }
            // Control bytes, 0x80 to 0x9F among them, would be acted on by the terminal instead of
            // taking up a cell.
            s += char(ch < 32 || ch == 127 || (ch >= 0x80 && ch < 0xA0) ? ' ' : ch);
        }
    }
    // Setting the region moves the cursor home, so the cursor is placed after it; the pen comes
    // last because the cells changed the colours.
    s += "\x1b[1;" + std::to_string(TEXT_ROWS) + "r";
    s += cursor_to(col, row);
    s += pen;
    return s;
}

bool hand_screen_over(const std::vector<uint8_t>& snapshot)
{
    int fd = ::memfd_create("kestrova-screen", 0);   // inherited by the program exec'd next
    if (fd < 0)
        return false;
    bool ok = ::write(fd, snapshot.data(), snapshot.size()) == ssize_t(snapshot.size());
    if (!ok) {
        ::close(fd);
        return false;
    }
    return ::setenv(SCREEN_ENV, std::to_string(fd).c_str(), 1) == 0;
}

std::vector<uint8_t> take_handed_screen()
{
    std::vector<uint8_t> out;
    const char* value = std::getenv(SCREEN_ENV);
    if (value == nullptr)
        return out;
    char* end = nullptr;
    long fd = std::strtol(value, &end, 10);
    ::unsetenv(SCREEN_ENV);
    if (end == value || *end != '\0' || fd < 3 || fd > 65535)
        return out;
    // Only our own memory file is taken (and closed), never another descriptor.
    char link[128] = {};
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    ssize_t len = ::readlink(proc.c_str(), link, sizeof link - 1);
    // Only the first 22 characters are compared, since the kernel adds " (deleted)" to the name.
    if (len <= 0 || std::strncmp(link, "/memfd:kestrova-screen", 22) != 0)
        return out;
    // Larger than the longest snapshot: 4008 bytes and a pen of at most 255 make 4263.
    uint8_t buf[8192];
    // Read from offset 0 because the writer left the shared file position at the end.
    ssize_t n = ::pread(int(fd), buf, sizeof buf, 0);
    ::close(int(fd));
    if (n > 0)
        out.assign(buf, buf + n);
    return out;
}

}  // namespace kestrova::platform
