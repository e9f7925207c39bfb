// Output to the caller and the local screen, and the local screen's own operations.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrova {

void term_color(uint8_t attribute);
// Output is collected and goes out a line at a time; term_flush sends what waits now.
// The door flushes before every wait for a key, every sleep and every child program.
void term_putc(uint8_t byte);
void term_write(std::string_view bytes);
void term_flush();
// Rows 1 to 23 scroll as a region on the model and the terminal (a handed-over screen).
void term_note_text_region();
// Make rows 1 to 23 the scrolling region on the model and the terminal, the cursor kept.
void scr_set_text_region();
// Forget output that has not gone out (the door is ending after the caller left).
void term_discard_pending();
// How many times output has gone out so far.
uint64_t term_flushes();
void term_newline();
void term_puts(const char* text, uint8_t attribute);
void term_prompt(const char* text, uint8_t attribute);
void term_clear_line(uint8_t n);

// Forget the colour cache, as at program start.
void term_reset_output_state();

// Local screen; windows count from 0, cursor positions from 1.
void scr_scroll(int left, int top, int right, int bottom, int lines, uint8_t attribute);
void scr_clear(uint8_t attribute);
void scr_line_feed(uint8_t attribute);
void scr_put_status(const char* text, uint8_t attribute);
void scr_gotoxy(int col, int row);
void scr_wherexy(int& col, int& row);

// Around an external program: keep the whole screen and cursor, and draw it back after.
void scr_save();
void scr_restore();

}  // namespace kestrova
