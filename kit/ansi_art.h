// ANSI art members: the SAUCE record at the end of an art file, the test of what is art,
// and showing it as it was drawn. The art is played into an off-screen canvas, and the
// caller gets the finished rows, page by page, in the door's own colour sequences: nothing
// of the art's own sequences reaches the caller's terminal.
#pragma once

#include "platform/art_canvas.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrova {

// An art file larger than this is shown as any text is.
constexpr size_t ART_MAX_BYTES = size_t(1) << 20;

// The fields of a SAUCE record that the door reads.
struct Sauce {
    uint8_t data_type = 0;       // 1: character art
    uint8_t file_type = 0;       // of character art: 0 ASCII, 1 ANSI, 2 ANSI animation
    uint16_t tinfo1 = 0;         // of those three: the width in columns
    uint8_t comment_lines = 0;   // 64-byte lines in the COMNT block before the record
    uint8_t flags = 0;           // bit 0: iCE colours (blink means a bright background)
};

// An art file taken apart.
struct ArtPiece {
    std::vector<uint8_t> body;   // what is drawn: up to the end mark (Ctrl-Z), without SAUCE
    int width = 80;              // the canvas's columns
    bool ice_colours = false;
    std::optional<Sauce> sauce;
};

// The SAUCE record ("SAUCE00", 128 bytes) that ends file, if any.
std::optional<Sauce> read_sauce(std::span<const uint8_t> file);
ArtPiece split_art(std::vector<uint8_t> file);

// A name ending .ANS, .ICE, .ASC, .NFO or .DIZ, in any letter case.
bool has_art_name(const std::string& name);
// Whether text holds an ANSI colour sequence (ESC [ digits and semicolons m).
bool holds_ansi_colour(std::span<const uint8_t> text);

// A member file the door shows as art: art turned on, no larger than ART_MAX_BYTES, art by
// its name or by its colours, and text (no NUL in the first 255 bytes of what is drawn).
bool is_art_file(const std::string& name, const std::string& path);

// Play the art file at path and send its rows, paged as show_text_file pages: an ANSI
// caller gets the colours, any other caller the characters alone.
void show_art_file(const char* path);

// The caller's terminal width in columns: each row sent is at least one column narrower,
// and art wider than that is cut at the right.
int caller_columns();

// The bytes of one row for the caller, at most cells cells, without the blanks at its end.
// An ANSI row changes colour with the door's SGR sequences and ends in the prompt colour.
std::string ansi_art_row(const platform::ArtRow& row, size_t cells, bool ice_colours);
std::string plain_art_row(const platform::ArtRow& row, size_t cells);

}  // namespace kestrova
