#include "platform/art_canvas.h"

#include "platform/cp437.h"
#include "platform/vterm_colours.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace kestrova::platform {

namespace {

// The model starts as tall as a PC's screen and doubles when the art may go below it.
constexpr int FIRST_ROWS = 25;
// A control sequence keeps at most this many parameters (libvterm 0.1.4 reads past its
// argument array beyond 16), each at most this large: no model is taller or wider.
constexpr size_t MAX_PARAMS = 16;
constexpr int MAX_PARAM = 9999;
// Cells that erasing, inserting, deleting and scrolling whole rows may touch in all: art
// that asks for more stops there, so that no member can keep the door busy for long.
constexpr int64_t WHOLE_SCREEN_BUDGET = int64_t(1) << 26;

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t BEL = 0x07;

// Bytes 128 to 255 of the art go into the canvas as the code points U+0180 to U+01FF, so
// that each is one cell and none is a C1 control. These lie below every range of combining
// and wide characters that libvterm looks a character up in (its first starts at U+0300),
// so a cell costs no table search, and they take two UTF-8 bytes, not three. The canvas is
// given nothing but the art's ASCII and these, and no character set libvterm can switch to
// draws one of them, so each reads back as the byte it stands for.
constexpr uint32_t ART_HIGH_BYTES_AT = 0x100;

std::optional<uint8_t> art_high_byte(uint32_t ch)
{
    if (ch >= ART_HIGH_BYTES_AT + 0x80 && ch <= ART_HIGH_BYTES_AT + 0xFF)
        return uint8_t(ch - ART_HIGH_BYTES_AT);
    return std::nullopt;
}

uint8_t cell_byte(uint32_t ch)
{
    if (ch == 0)
        return ' ';
    if (ch >= 0x20 && ch < 0x7F)
        return uint8_t(ch);
    if (std::optional<uint8_t> high = art_high_byte(ch))
        return *high;
    // A character set the art switched to (the DEC line-drawing set) draws its own
    // characters; most of them have a byte of their own.
    std::optional<uint8_t> byte = cp437_byte(ch);
    return byte && *byte >= 0x20 && *byte != 0x7F ? *byte : uint8_t('?');
}

uint8_t cell_colours(const VTermScreenCell& c)
{
    uint8_t fg = pc_colour(c.fg, true, c.attrs.bold);
    uint8_t bg = pc_colour(c.bg, false, false);
    if (c.attrs.reverse) {
        // The PC swaps the colours and keeps the bright bits where they are.
        uint8_t f = fg;
        fg = uint8_t((fg & 8) | (bg & 7));
        bg = uint8_t((bg & 8) | (f & 7));
    }
    return uint8_t((bg << 4) | fg);
}

// Cells read back one after another: most share the colours of the cell before, which are
// kept with what they came to.
class CellReader {
public:
    ArtCell operator()(const VTermScreenCell& c)
    {
        if (!known_ || std::memcmp(&c.fg, &fg_, sizeof fg_) != 0 || std::memcmp(&c.bg, &bg_, sizeof bg_) != 0 ||
            c.attrs.bold != bold_ || c.attrs.reverse != reverse_) {
            known_ = true;
            fg_ = c.fg;
            bg_ = c.bg;
            bold_ = c.attrs.bold;
            reverse_ = c.attrs.reverse;
            colours_ = cell_colours(c);
        }
        return ArtCell{.ch = cell_byte(c.chars[0]), .colours = colours_, .blink = bool(c.attrs.blink)};
    }

private:
    bool known_ = false;
    VTermColor fg_{}, bg_{};
    unsigned bold_ = 0, reverse_ = 0;
    uint8_t colours_ = 0;
};

bool is_blank(const ArtRow& row)
{
    return std::all_of(row.begin(), row.end(),
                       [](const ArtCell& c) { return c.ch == ' ' && (c.colours & 0xF0) == 0 && !c.blink; });
}

int param(const std::vector<int>& params, size_t i, int missing)
{
    return i < params.size() && params[i] >= 0 ? params[i] : missing;
}

void discard_output(const char*, size_t, void*) {}

}  // namespace

struct ArtCanvasCallbacks {
    // A row leaving the model's top.
    static int pushline(int cols, const VTermScreenCell* cells, void* user)
    {
        auto* canvas = static_cast<ArtCanvas*>(user);
        if (canvas->left_top_.size() < ART_MAX_ROWS) {
            ArtRow row(static_cast<size_t>(cols));
            CellReader read;
            for (int c = 0; c < cols; ++c)
                row[size_t(c)] = read(cells[c]);
            canvas->left_top_.push_back(std::move(row));
        }
        return 1;
    }
};

ArtCanvas::ArtCanvas(int cols) : cols_(std::clamp(cols, 1, ART_MAX_COLS)), rows_(FIRST_ROWS)
{
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    // Answers to the art's questions (where the cursor is, what the terminal is) go nowhere.
    vterm_output_set_callback(vt_, discard_output, nullptr);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.sb_pushline = &ArtCanvasCallbacks::pushline;
        return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_enable_altscreen(screen_, 0);
    vterm_screen_reset(screen_, 1);
    state_ = vterm_obtain_state(vt_);
    budget_ = WHOLE_SCREEN_BUDGET;
}

ArtCanvas::~ArtCanvas() { vterm_free(vt_); }


void ArtCanvas::play(std::span<const uint8_t> art)
{
    for (size_t i = 0; i < art.size() && !stopped_;) {
        // A run of characters goes into the model's queue at once.
        size_t run = 0;
        while (scan_ == Scan::text && i + run < art.size() && art[i + run] >= 0x20 && art[i + run] != 0x7F)
            ++run;
        if (run > 0) {
            put_characters(art.subspan(i, run));
            i += run;
        } else {
            scan(art[i++]);
        }
    }
    write_queued();
    vterm_screen_flush_damage(screen_);
}

void ArtCanvas::put_characters(std::span<const uint8_t> characters)
{
    make_sure_of(Reach{.prints = int(std::min(characters.size(), size_t(ART_MODEL_MAX_ROWS) * ART_MAX_COLS))});
    for (uint8_t byte : characters) {
        if (byte < 0x80) {
            queued_ += char(byte);
        } else {
            uint32_t cp = ART_HIGH_BYTES_AT + byte;
            const char cell[2] = {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
            queued_.append(cell, sizeof cell);
        }
    }
}

void ArtCanvas::scan(uint8_t byte)
{
    switch (scan_) {
    case Scan::text:
        if (byte == ESC) {
            scan_ = Scan::escape;
            intermediates_.clear();
        } else if (byte < 0x20) {
            control(byte);
        } else if (byte != 0x7F) {
            put_characters({&byte, 1});
        }
        return;
    case Scan::escape:
        if (byte == '[') {
            scan_ = Scan::csi;
            leader_ = 0;
            params_.assign(1, -1);
            params_full_ = false;
            params_dropped_ = false;
        } else if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
            // Operating system commands (a window title), device control strings and the
            // like: nothing in them draws, and none goes anywhere.
            scan_ = Scan::string;
        } else if (byte == ESC) {
            // A new sequence begins and the one before is dropped. The escape itself never
            // goes to the model on its own: there it would make whatever text follows a
            // sequence that nothing here has looked at.
            intermediates_.clear();
        } else if (byte < 0x20) {
            control(byte);
        } else if (byte < 0x30) {
            if (intermediates_.size() < 2)
                intermediates_ += char(byte);
        } else if (byte < 0x7F) {
            scan_ = Scan::text;
            escape_final(byte);
        } else {
            scan_ = Scan::text;
            scan(byte);
        }
        return;
    case Scan::csi:
        if (byte >= '0' && byte <= '9') {
            csi_digit(byte);
        } else if (byte == ';' || byte == ':') {
            csi_separator();
        } else if (byte >= 0x3C && byte <= 0x3F) {
            if (leader_ == 0 && params_.size() == 1 && params_[0] < 0 && intermediates_.empty())
                leader_ = char(byte);
            else
                params_dropped_ = true;   // no sequence we know: the whole of it is dropped
        } else if (byte >= 0x20 && byte < 0x30) {
            if (intermediates_.size() < 2)
                intermediates_ += char(byte);
        } else if (byte >= 0x40 && byte < 0x7F) {
            scan_ = Scan::text;
            if (!params_dropped_)
                csi_final(byte);
        } else if (byte == ESC) {
            scan_ = Scan::escape;
            intermediates_.clear();
        } else if (byte == 0x18 || byte == 0x1A) {
            scan_ = Scan::text;   // cancelled
        } else if (byte < 0x20) {
            control(byte);
        } else if (byte >= 0x80) {
            scan_ = Scan::text;
            scan(byte);
        }
        return;
    case Scan::string:
        if (byte == BEL)
            scan_ = Scan::text;
        else if (byte == ESC)
            scan_ = Scan::string_escape;
        return;
    case Scan::string_escape:
        if (byte == '\\') {
            scan_ = Scan::text;
        } else {
            scan_ = Scan::escape;
            intermediates_.clear();
            scan(byte);
        }
        return;
    }
}

void ArtCanvas::control(uint8_t byte)
{
    char c = char(byte);
    switch (byte) {
    case '\n':
    case '\v':
    case '\f': put(&c, 1, Reach{.downs = 1}); break;
    case '\t': put(&c, 1, Reach{.rights = 1}); break;
    default: put(&c, 1, Reach{}); break;
    }
}

void ArtCanvas::escape_final(uint8_t final)
{
    std::string seq = "\x1b" + intermediates_ + char(final);
    if (intermediates_.empty()) {
        switch (final) {
        case 'D':
        case 'E': put(seq, Reach{.downs = 1}); return;
        case '8':
            // The saved row may lie anywhere the cursor has been: it is looked at after.
            put(seq, Reach{});
            sync();
            return;
        case 'c':
            if (spend(int64_t(rows_) * cols_)) {
                put(seq, Reach{});
                sync();
            }
            return;
        default: break;
        }
    } else if (intermediates_ == "#" && final == '8') {
        if (spend(int64_t(rows_) * cols_))
            put(seq, Reach{});
        return;
    }
    put(seq, Reach{});
}

void ArtCanvas::csi_digit(uint8_t digit)
{
    if (params_full_)
        return;
    int& p = params_.back();
    p = std::min(MAX_PARAM, (p < 0 ? 0 : p) * 10 + (digit - '0'));
}

void ArtCanvas::csi_separator()
{
    // The sequence keeps its first sixteen parameters; the rest are dropped.
    if (params_.size() < MAX_PARAMS)
        params_.push_back(-1);
    else
        params_full_ = true;
}

void ArtCanvas::csi_final(uint8_t final)
{
    std::string seq = "\x1b[";
    if (leader_ != 0)
        seq += leader_;
    for (size_t i = 0; i < params_.size(); ++i) {
        if (i > 0)
            seq += ';';
        if (params_[i] >= 0)
            seq += std::to_string(params_[i]);
    }
    seq += intermediates_;
    seq += char(final);
    if (leader_ != 0 || !intermediates_.empty()) {
        put(seq, Reach{});
        return;
    }
    int n = std::max(1, param(params_, 0, 1));
    int64_t whole_screen = int64_t(rows_) * cols_;
    switch (final) {
    case 'B':
    case 'E':
    case 'e': put(seq, Reach{.downs = n}); return;
    case 'C':
    case 'a':
    case 'G':
    case '`':
    case 'I': put(seq, Reach{.rights = 1}); return;
    case 'H':
    case 'f': put(seq, Reach{.rights = 1, .absolute = n}); return;
    case 'd': put(seq, Reach{.absolute = n}); return;
    case 's':
        // The PC's ANSI driver keeps the cursor's place (and nothing else) here.
        sync();
        saved_row_ = sync_row_;
        saved_col_ = sync_col_;
        return;
    case 'u':
        if (saved_row_ > 0)
            put("\x1b[" + std::to_string(saved_row_) + ";" + std::to_string(saved_col_) + "H",
                Reach{.rights = 1, .absolute = saved_row_});
        return;
    case 'J':
        if (!spend(whole_screen))
            return;
        // The PC's ANSI driver puts the cursor home after clearing the screen.
        put(param(params_, 0, 0) == 2 ? seq + "\x1b[H" : seq, Reach{});
        return;
    case 'L':
    case 'M':
    case 'S':
    case 'T':
        if (spend(whole_screen))
            put(seq, Reach{});
        return;
    case 'b':   // repeat the last character: no PC art has it, and it could fill the model
    case 'r':   // a scrolling region: no PC art has one, and the art never scrolls here
        return;
    default: put(seq, Reach{}); return;
    }
}

bool ArtCanvas::spend(int64_t cells)
{
    if (budget_ < cells) {
        stopped_ = true;
        return false;
    }
    budget_ -= cells;
    return true;
}

int ArtCanvas::reach_row(const Reach& more) const
{
    int prints = since_sync_.prints + more.prints;
    int rights = since_sync_.rights + more.rights;
    // After a line wrap the cursor stands in column 2: the next wrap takes cols - 1 more
    // characters, or one move to the right edge.
    int wraps = (prints > 0 ? 1 + (prints - 1) / std::max(1, cols_ - 1) : 0) + rights;
    int row = sync_row_ + since_sync_.downs + more.downs + wraps;
    return std::max({row, since_sync_.absolute, more.absolute});
}

void ArtCanvas::put(const std::string& bytes, const Reach& reach) { put(bytes.data(), bytes.size(), reach); }

void ArtCanvas::put(const char* bytes, size_t n, const Reach& reach)
{
    make_sure_of(reach);
    queued_.append(bytes, n);
}

void ArtCanvas::make_sure_of(const Reach& reach)
{
    if (reach_row(reach) > rows_) {
        sync();
        int row = reach_row(reach);
        if (row > rows_)
            make_room(row);
    }
    since_sync_.downs = std::min(since_sync_.downs + reach.downs, ART_MODEL_MAX_ROWS);
    since_sync_.prints = std::min(since_sync_.prints + reach.prints, ART_MODEL_MAX_ROWS * ART_MAX_COLS);
    since_sync_.rights = std::min(since_sync_.rights + reach.rights, ART_MODEL_MAX_ROWS);
    since_sync_.absolute = std::max(since_sync_.absolute, reach.absolute);
}

void ArtCanvas::make_room(int row)
{
    if (rows_ < ART_MODEL_MAX_ROWS) {
        rows_ = std::min(ART_MODEL_MAX_ROWS, std::max(2 * rows_, row));
        resize(rows_);
        return;
    }
    if (left_top_.size() + size_t(rows_) >= ART_MAX_ROWS) {
        stopped_ = true;
        return;
    }
    shift_up();
}

// libvterm fills the rows it adds with the pen's colours: they are added with a blank pen,
// and the art's pen is given back after.
void ArtCanvas::resize(int rows)
{
    std::string pen = vterm_pen_sgr(state_);
    vterm_input_write(vt_, "\x1b[0m", 4);
    vterm_set_size(vt_, rows, cols_);
    vterm_input_write(vt_, pen.data(), pen.size());
}

// The model at its tallest: the rows above its lower half leave its top (kept by the
// pushline callback), so that the cursor has room below it again. The whole model scrolls
// up by that many rows, as a terminal scrolls at its last row: libvterm pushes them out of
// its top and blanks as many at its bottom, with the pen's colours, so they are blanked
// with a blank pen and the art's pen is given back after. The cursor goes up with its row;
// a wrap that was due at the right edge is forgotten with that move.
void ArtCanvas::shift_up()
{
    int leave = sync_row_ - rows_ / 2;
    if (leave <= 0)
        return;   // the art stays in the model's upper half: it scrolls as a terminal does
    std::string shift = "\x1b[0m\x1b[" + std::to_string(leave) + "S" + vterm_pen_sgr(state_) + "\x1b[" +
                        std::to_string(sync_row_ - leave) + ";" + std::to_string(sync_col_) + "H";
    vterm_input_write(vt_, shift.data(), shift.size());
    saved_row_ = saved_row_ > 0 ? std::max(1, saved_row_ - leave) : 0;
    sync();
}

void ArtCanvas::write_queued()
{
    if (!queued_.empty())
        vterm_input_write(vt_, queued_.data(), queued_.size());
    queued_.clear();
}

void ArtCanvas::sync()
{
    write_queued();
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    sync_row_ = pos.row + 1;
    sync_col_ = pos.col + 1;
    since_sync_ = Reach{};
}

std::vector<ArtRow> ArtCanvas::rows()
{
    std::vector<ArtRow> out = std::move(left_top_);
    left_top_.clear();
    for (int r = 0; r < rows_ && out.size() < ART_MAX_ROWS; ++r) {
        ArtRow row(size_t(cols_), ArtCell{});
        CellReader read;
        for (int c = 0; c < cols_; ++c) {
            VTermScreenCell cell;
            if (vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell))
                row[size_t(c)] = read(cell);
        }
        out.push_back(std::move(row));
    }
    while (!out.empty() && is_blank(out.back()))
        out.pop_back();
    return out;
}

}  // namespace kestrova::platform
