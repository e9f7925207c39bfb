#include "kit/terminal.h"

#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/door_exit.h"
#include "kit/port.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kestrova {

namespace {

// PC foreground colour to the digit d of the ANSI colour 3d; every other value is black,
// so light grey (7) goes out as bold black.
constexpr uint8_t ANSI_DIGIT[16] = {0, 4, 2, 6, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 3, 7};
constexpr uint8_t BLUE_BACKGROUND = 1;

struct OutputState {
    uint8_t last_color = 0;
    uint8_t last_background = 0;
};
OutputState output;

// Output for the caller and the local screen, collected and sent at the end of a line, and
// at once when the door waits, sleeps, runs a program or asks the screen where its cursor
// is. On a fast line the ends of lines that follow each other within a few milliseconds go
// out together, up to a few KB; a line slower than that gets every line on its own.
std::string pending;
bool flushing = false;
int64_t last_flush_ms = -1;
uint64_t flushes = 0;
constexpr size_t LINES_TOGETHER_BYTES = 4096;
constexpr int64_t LINES_TOGETHER_MS = 10;

// From the first clear of the screen on (and in a program that was handed the screen),
// rows 1 to 23 scroll as a region, so a line feed never leaves the cursor under them: the
// door's own line feed rule then needs no look at the model. Text that holds an escape
// (ANSI art) may change the region, and is looked at line by line.
bool text_region_set = false;

// Plain lines that have gone out but that the model has not been given yet. Plain text of
// many lines scrolls most of itself off the text rows again: with rows 1 to 23 scrolling as
// a region and no escape in it, the rows the text leaves are those of its last 23 lines
// alone. So while lines go out one batch after another the model is given nothing; the
// backlog keeps their last lines, and the model gets them when something next looks at it
// (every wait for a key, screen query, status line and hand-over flushes first), after the
// cursor is put where the lines cut away would have left it (the last text row, column 1).
// The operator's terminal still gets every byte at once.
struct ModelBacklog {
    std::string text;
    size_t line_feeds = 0;
    bool cut = false;   // lines before text were cut away: it starts at row 23, column 1
    // The colour the lines cut away left the pen in, given before text: the last of the
    // door's whole pens among them (ANSI art's rows), the last of its foreground changes
    // after that, and its blue background once it was sent after that.
    std::string cut_pen;
    std::string cut_foreground;
    bool cut_blue = false;
};
ModelBacklog backlog;
// A backlog larger than this is given to the model at once, cut or not.
constexpr size_t BACKLOG_LIMIT = 65536;

bool backlog_waits() { return !backlog.text.empty() || backlog.cut; }

void cut_backlog(size_t at_least);

// The door's own colour changes: term_color's "\x1b[3N;1m" and "\x1b[44m", and the whole
// pens of platform::attribute_sgr, "\x1b[0;F;Bm" (F 30-37 or 90-97, B 40-47 or 100-107),
// with ";5" before the "m" for blink, as ANSI art's rows are sent. They change the pen alone,
// so lines that hold no other escape keep to the text rows as plain lines do.
constexpr size_t FOREGROUND_LEN = 7;
constexpr const char* BLUE_SEQUENCE = "\x1b[44m";
constexpr size_t BLUE_LEN = 5;

enum class ColourChange { none, foreground, blue, whole_pen };

// The number at text[at] if it is one of the two-digit (or, from 100, three-digit) colours
// from low, low + 7, low + 60 to low + 67; its digits are added to at.
bool colour_number(const std::string& text, size_t& at, int low)
{
    int n = 0;
    size_t from = at;
    while (at < text.size() && at - from < 3 && text[at] >= '0' && text[at] <= '9')
        n = n * 10 + (text[at++] - '0');
    return at - from >= 2 && ((n >= low && n <= low + 7) || (n >= low + 60 && n <= low + 67));
}

// The colour change at text[at], and its length; none (0) when there is none. Every escape
// of every batch is looked at here, some more than once: byte by byte, without substrings.
ColourChange colour_change_at(const std::string& text, size_t at, size_t& len)
{
    len = 0;
    const size_t n = text.size();
    auto is = [&](size_t i, char c) { return i < n && text[i] == c; };
    if (!is(at, '\x1b') || !is(at + 1, '['))
        return ColourChange::none;
    if (is(at + 2, '3') && at + FOREGROUND_LEN <= n && text[at + 3] >= '0' && text[at + 3] <= '7' &&
        text[at + 4] == ';' && text[at + 5] == '1' && text[at + 6] == 'm') {
        len = FOREGROUND_LEN;
        return ColourChange::foreground;
    }
    if (is(at + 2, '4') && is(at + 3, '4') && is(at + 4, 'm')) {
        len = BLUE_LEN;
        return ColourChange::blue;
    }
    size_t p = at + 4;
    if (!is(at + 2, '0') || !is(at + 3, ';') || !colour_number(text, p, 30) || !is(p, ';') ||
        !colour_number(text, ++p, 40))
        return ColourChange::none;
    if (is(p, ';') && is(p + 1, '5') && is(p + 2, 'm'))
        p += 2;
    if (!is(p, 'm'))
        return ColourChange::none;
    len = p + 1 - at;
    return ColourChange::whole_pen;
}

size_t colour_change_at(const std::string& text, size_t at)
{
    size_t len = 0;
    colour_change_at(text, at, len);
    return len;
}

// No escape in text (from its byte from on) but the door's colour changes.
bool plain_lines(const std::string& text, size_t from = 0)
{
    for (size_t at = text.find('\x1b', from); at != std::string::npos; at = text.find('\x1b', at + 1))
        if (colour_change_at(text, at) == 0)
            return false;
    return true;
}

// The text of a line of a cut backlog drawn in place, its colour changes kept: nothing but
// printable bytes and colour changes, and no more of them than a row holds. False for any
// other line, which must go through the model as it was sent.
bool fits_its_row(const std::string& text, size_t from, size_t to)
{
    size_t columns = 0;
    for (size_t at = from; at < to; ++at) {
        uint8_t c = uint8_t(text[at]);
        if (c == 0x1b) {
            size_t len = colour_change_at(text, at);
            if (len == 0)
                return false;
            at += len - 1;
        } else if (c < 32 || c == 127 || ++columns > size_t(platform::SCREEN_COLS)) {
            return false;
        }
    }
    return true;
}

// A cut backlog fills the text rows: its first line scrolls off the top, and every row is
// left holding one of the lines after it, blanked by the scroll with the pen that the line
// before left. Where every line fits its row, the rows are drawn in that state directly,
// each blanked with that pen and then written: the model ends as it would after the lines
// scrolled through it, without 23 scrolls of the text rows. False where some line does not
// fit, for the backlog to go through the model as sent.
bool draw_cut_backlog(platform::ScreenModel& model, const std::string& start)
{
    const std::string& text = backlog.text;
    const size_t rows = size_t(platform::TEXT_ROWS);
    size_t ends[platform::TEXT_ROWS];
    size_t found = 0;
    for (size_t at = text.find('\n'); at != std::string::npos && found <= rows; at = text.find('\n', at + 1)) {
        if (found == rows || at == 0 || text[at - 1] != '\r')
            return false;
        ends[found++] = at - 1;   // the line's CR
    }
    if (found != rows || text.find('\r', ends[rows - 1] + 2) != std::string::npos ||
        !fits_its_row(text, ends[rows - 1] + 2, text.size()))
        return false;
    for (size_t r = 1; r < rows; ++r)
        if (!fits_its_row(text, ends[r - 1] + 2, ends[r]))
            return false;
    std::string draw = start;
    // The first line only leaves its colour for the first row's blanks.
    for (size_t e = text.find('\x1b'); e < ends[0]; e = text.find('\x1b', e + 1))
        draw.append(text, e, colour_change_at(text, e));
    for (size_t r = 1; r <= rows; ++r) {
        size_t from = ends[r - 1] + 2;
        size_t to = r < rows ? ends[r] : text.size();
        draw += "\x1b[" + std::to_string(r) + ";1H\x1b[2K";
        draw.append(text, from, to - from);
    }
    model.feed(draw);
    return true;
}

void give_model_backlog()
{
    if (!backlog_waits())
        return;
    platform::ScreenModel& model = *kit_devices().screen;
    cut_backlog(size_t(platform::TEXT_ROWS) + 1);
    if (backlog.cut) {
        std::string start = "\x1b[" + std::to_string(platform::TEXT_ROWS) + ";1H" + backlog.cut_pen +
                            backlog.cut_foreground + (backlog.cut_blue ? BLUE_SEQUENCE : "");
        if (!draw_cut_backlog(model, start))
            model.feed(start + backlog.text);
    } else {
        model.feed(backlog.text);
    }
    backlog = ModelBacklog{};
}

// Keep only the last 23 lines of the backlog, once it holds at least at_least of them, when
// what comes before them ends a line.
void cut_backlog(size_t at_least)
{
    const size_t rows = size_t(platform::TEXT_ROWS);
    if (backlog.line_feeds < at_least)
        return;
    size_t skip = backlog.line_feeds - rows, at = 0;
    for (size_t seen = 0; seen < skip; ++seen)
        at = backlog.text.find('\n', at) + 1;
    if (at < 2 || backlog.text[at - 2] != '\r')
        return;
    for (size_t e = backlog.text.find('\x1b'); e < at; e = backlog.text.find('\x1b', e + 1)) {
        size_t len = 0;
        switch (colour_change_at(backlog.text, e, len)) {
        case ColourChange::whole_pen:
            backlog.cut_pen = backlog.text.substr(e, len);
            backlog.cut_foreground.clear();
            backlog.cut_blue = false;
            break;
        case ColourChange::foreground: backlog.cut_foreground = backlog.text.substr(e, len); break;
        case ColourChange::blue: backlog.cut_blue = true; break;
        case ColourChange::none: break;
        }
    }
    backlog.text.erase(0, at);
    backlog.line_feeds = rows;
    backlog.cut = true;
}

// Give output to the screen model, or (plain lines in the text region, when the model may
// wait) to the backlog. True when it went to the backlog.
bool feed_model(const std::string& out, bool model_may_wait)
{
    platform::ScreenModel& model = *kit_devices().screen;
    bool plain = text_region_set && plain_lines(out);
    // Line feeds keep the cursor on the text rows only when it is there to begin with. Plain
    // lines that go on from there join the backlog even when the model is wanted now, so
    // that it is given the last rows of both at once, not the backlog's and then theirs.
    bool on_text_rows = plain && (backlog_waits() || model.cursor_row() <= platform::TEXT_ROWS);
    bool keep = on_text_rows && model_may_wait;
    if (!on_text_rows)
        give_model_backlog();   // what waits comes first
    if (!plain) {
        model.feed(out);
        return false;
    }
    backlog.text += out;
    for (size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at + 1))
        ++backlog.line_feeds;
    cut_backlog(2 * size_t(platform::TEXT_ROWS));
    if (keep && backlog.text.size() <= BACKLOG_LIMIT)
        return true;
    give_model_backlog();
    return false;
}

// How much of pending has been looked at for escapes other than the door's colour changes,
// and whether one was found: each byte is looked at once, whatever the size of a batch.
size_t pending_looked_at = 0;
bool pending_has_other_escape = false;

void pending_sent()
{
    pending_looked_at = 0;
    pending_has_other_escape = false;
}

bool lines_go_out_now()
{
    if (!pending_has_other_escape) {
        pending_has_other_escape = !plain_lines(pending, pending_looked_at);
        pending_looked_at = pending.size();
    }
    if (!text_region_set || pending.size() >= LINES_TOGETHER_BYTES || pending_has_other_escape)
        return true;
    return last_flush_ms < 0 || platform::monotonic_ms() - last_flush_ms >= LINES_TOGETHER_MS;
}

// The saved screen of scr_save.
std::vector<uint8_t> saved_screen;

// Bytes for the local screen only: the model always, the operator's terminal when there is one.
void screen_emit(const std::string& seq)
{
    term_flush();
    KitDevices& d = kit_devices();
    d.screen->feed(seq);
    if (d.console->is_terminal())
        d.console->write(reinterpret_cast<const uint8_t*>(seq.data()), seq.size());
}

std::string cursor_to(int col, int row)
{
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Shared by term_puts and term_prompt; brackets are highlighted only for prompts.
void put_text(const char* text, uint8_t attribute, bool highlight_brackets)
{
    term_color(attribute);
    const char* stops = highlight_brackets ? "\n[]" : "\n";
    for (const char* p = text; *p != '\0'; ++p) {
        // A run of plain characters goes into the output at once.
        size_t run = std::strcspn(p, stops);
        if (run > 0) {
            pending.append(p, run);
            p += run;
            if (*p == '\0')
                break;
        }
        char c = *p;
        if (c == '\n') {
            term_newline();
        } else if (highlight_brackets && c == '[') {
            term_color(2);
            term_putc('[');
            term_color(15);
        } else if (highlight_brackets && c == ']') {
            term_color(2);
            term_putc(']');
            term_color(attribute);
        } else {
            term_putc(uint8_t(c));
        }
    }
}

}  // namespace

void term_reset_output_state()
{
    output = OutputState{};
    pending.clear();
    pending_sent();
    backlog = ModelBacklog{};
    last_flush_ms = -1;
    text_region_set = false;
}

void term_color(uint8_t attribute)
{
    if (attribute == output.last_color || g_session.ansi_mode == 0 || attribute == 0)
        return;
    uint8_t foreground = attribute & 0x0F;
    uint8_t background = (attribute >> 4) & 0x0F;
    output.last_color = attribute;
    char seq[24];
    std::snprintf(seq, sizeof seq, "\x1b[3%d;1m", ANSI_DIGIT[foreground]);
    if (background != output.last_background && background == BLUE_BACKGROUND)
        std::strcat(seq, "\x1b[44m");
    output.last_background = background;
    for (const char* p = seq; *p != '\0'; ++p)
        term_putc(uint8_t(*p));
}

void term_putc(uint8_t byte)
{
    pending += char(byte);
}

void term_write(std::string_view bytes)
{
    pending += bytes;
}

namespace {

// Send what waits to the console, the caller and the model (or its backlog). True when the
// model's backlog holds the output: its cursor is then on a text row.
bool send_pending(bool model_may_wait)
{
    if (flushing)
        return false;
    if (pending.empty()) {
        if (!model_may_wait)
            give_model_backlog();
        return false;
    }
    flushing = true;
    std::string out;
    out.swap(pending);
    pending_sent();
    KitDevices& d = kit_devices();
    const auto* bytes = reinterpret_cast<const uint8_t*>(out.data());
    d.console->write(bytes, out.size());
    // The caller's bytes go out before the model is given them: the model is the door's own
    // book of the operator's screen, and a caller waiting at a prompt need not wait for it.
    bool delivered = g_session.local_mode == 1 || com_write(std::span<const uint8_t>(bytes, out.size()));
    bool in_backlog = feed_model(out, model_may_wait);
    last_flush_ms = platform::monotonic_ms();
    ++flushes;
    flushing = false;
    if (!delivered)
        door_exit(EXIT_CARRIER_LOST);
    check_hangup();
    return in_backlog;
}

}  // namespace

void term_flush() { send_pending(false); }

void term_discard_pending()
{
    pending.clear();
    pending_sent();
}

uint64_t term_flushes() { return flushes; }

void term_newline()
{
    term_putc('\r');
    term_putc('\n');
    if (lines_go_out_now()) {
        // Lines kept for the model leave the cursor on the text rows: no line feed rule to
        // apply.
        if (!send_pending(true))
            scr_line_feed(g_session.ansi_mode != 0 ? 0x0E : 0x0F);
    }
}

void term_note_text_region() { text_region_set = true; }

void scr_set_text_region()
{
    platform::ScreenModel& model = *kit_devices().screen;
    text_region_set = true;
    screen_emit("\x1b[1;" + std::to_string(platform::TEXT_ROWS) + "r" +
                cursor_to(model.cursor_col(), model.cursor_row()));
}

void term_puts(const char* text, uint8_t attribute) { put_text(text, attribute, false); }

void term_prompt(const char* text, uint8_t attribute) { put_text(text, attribute, true); }

void term_clear_line(uint8_t n)
{
    if (g_session.ansi_mode != 0) {
        char seq[24];
        std::snprintf(seq, sizeof seq, "\x1b[%dD\x1b[K", n);
        term_puts(seq, 14);
        return;
    }
    term_putc('\r');
    for (int i = 0; i < n; ++i)
        term_putc(' ');
    term_putc('\r');
}

void scr_scroll(int left, int top, int right, int bottom, int lines, uint8_t attribute)
{
    term_flush();
    left = clamp(left, 0, platform::SCREEN_COLS - 1);
    right = clamp(right, left, platform::SCREEN_COLS - 1);
    top = clamp(top, 0, platform::SCREEN_ROWS - 1);
    bottom = clamp(bottom, top, platform::SCREEN_ROWS - 1);
    platform::ScreenModel& model = *kit_devices().screen;
    int col = model.cursor_col(), row = model.cursor_row();
    std::string pen = model.pen_sgr();
    int height = bottom - top + 1, width = right - left + 1;
    if (lines <= 0 || lines > height)
        lines = height;   // 0 lines blanks the whole window

    std::string seq;
    if (left == 0 && right == platform::SCREEN_COLS - 1 && lines < height) {
        // A full-width window scrolls as a scrolling region, which the status rows lie outside of.
        seq += "\x1b[" + std::to_string(top + 1) + ";" + std::to_string(bottom + 1) + "r";
        seq += platform::attribute_sgr(attribute);
        seq += "\x1b[" + std::to_string(lines) + "S";
        seq += "\x1b[1;" + std::to_string(platform::TEXT_ROWS) + "r";
    } else {
        // Rows that move are drawn again from the model; the freed rows are blanked.
        for (int r = top; r + lines <= bottom; ++r) {
            seq += cursor_to(left + 1, r + 1);
            int current = -1;
            for (int c = left; c <= right; ++c) {
                platform::Cell cell = model.cell(c + 1, r + lines + 1);
                if (cell.attribute != current)
                    seq += platform::attribute_sgr(cell.attribute);
                current = cell.attribute;
                seq += char(cell.ch < 32 || cell.ch == 127 ? ' ' : cell.ch);
            }
        }
        seq += platform::attribute_sgr(attribute);
        for (int r = bottom - lines + 1; r <= bottom; ++r)
            seq += cursor_to(left + 1, r + 1) + "\x1b[" + std::to_string(width) + "X";
    }
    seq += cursor_to(col, row) + pen;
    screen_emit(seq);
}

void scr_clear(uint8_t attribute)
{
    scr_scroll(0, 0, platform::SCREEN_COLS - 1, platform::SCREEN_ROWS - 1, 0, attribute);
    // From the first clear on, rows 1 to 23 form the scrolling region on every terminal.
    scr_set_text_region();
}

void scr_line_feed(uint8_t attribute)
{
    int col, row;
    scr_wherexy(col, row);
    if (row > platform::TEXT_ROWS) {
        scr_scroll(0, 0, platform::SCREEN_COLS - 1, platform::TEXT_ROWS - 1, 1, attribute);
        scr_gotoxy(1, platform::TEXT_ROWS);
    }
}

void scr_put_status(const char* text, uint8_t attribute)
{
    term_flush();
    platform::ScreenModel& model = *kit_devices().screen;
    int col = model.cursor_col(), row = model.cursor_row();
    std::string pen = model.pen_sgr();
    std::string seq = platform::attribute_sgr(attribute);
    int end = col;
    // Nothing wraps: characters past column 80 are dropped.
    for (const char* p = text; *p != '\0' && end <= platform::SCREEN_COLS; ++p, ++end) {
        unsigned char c = static_cast<unsigned char>(*p);
        seq += char(c < 32 || c == 127 ? '?' : c);
    }
    seq += cursor_to(clamp(end, 1, platform::SCREEN_COLS), row) + pen;
    screen_emit(seq);
}

void scr_gotoxy(int col, int row)
{
    screen_emit(cursor_to(clamp(col, 1, platform::SCREEN_COLS), clamp(row, 1, platform::SCREEN_ROWS)));
}

void scr_wherexy(int& col, int& row)
{
    term_flush();
    platform::ScreenModel& model = *kit_devices().screen;
    col = model.cursor_col();
    row = model.cursor_row();
}

void scr_save()
{
    term_flush();
    saved_screen = kit_devices().screen->snapshot();
}

void scr_restore()
{
    std::string redraw = platform::ScreenModel::redraw_sequence(saved_screen);
    if (!redraw.empty())
        screen_emit(redraw);
}

}  // namespace kestrova
