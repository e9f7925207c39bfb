// An off-screen terminal (libvterm) that ANSI art is played into: as wide as the art and as
// tall as the art reaches, so that the art never scrolls inside it. Nothing the art holds
// ever reaches a real terminal: the door reads the finished cells back and sends those.
// The art's bytes are code page 437, each one cell; the C0 controls act as controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace kestrova::platform {

constexpr int ART_MAX_COLS = 160;
// The model grows to at most this many rows (ten PC screens: no PC art moves the cursor up
// by more than one). Art that goes on below them moves up through the model, and the rows
// that leave its top are kept.
constexpr int ART_MODEL_MAX_ROWS = 250;
// Rows kept in all: what the art draws below them is not played.
constexpr size_t ART_MAX_ROWS = 5000;

struct ArtCell {
    uint8_t ch = ' ';          // code page 437
    uint8_t colours = 0x07;    // PC colours: foreground bits 0-3, background bits 4-7
    bool blink = false;
    bool operator==(const ArtCell&) const = default;
};
using ArtRow = std::vector<ArtCell>;

class ArtCanvas {
public:
    explicit ArtCanvas(int cols);   // 1 to ART_MAX_COLS
    ~ArtCanvas();
    ArtCanvas(const ArtCanvas&) = delete;
    ArtCanvas& operator=(const ArtCanvas&) = delete;

    // Play the whole art; a sequence left open at its end does nothing.
    void play(std::span<const uint8_t> art);

    // Every row the art drew, top first, cols() cells each, without the blank rows at the
    // bottom. The rows that left the model's top are handed over: rows() is asked once.
    std::vector<ArtRow> rows();
    int cols() const { return cols_; }
    // The rows the model has now.
    int model_rows() const { return rows_; }

private:
    // What one piece of the art may do to the cursor's row, for the model's height.
    struct Reach {
        int downs = 0;       // rows it may move down by
        int prints = 0;      // characters it shows
        int rights = 0;      // moves that may take the cursor to the right edge
        int absolute = 0;    // the row it may put the cursor on, 0 for none
    };

    void scan(uint8_t byte);
    void control(uint8_t byte);
    void escape_final(uint8_t final);
    void csi_final(uint8_t final);
    void csi_digit(uint8_t digit);
    void csi_separator();
    // Queue bytes for the model once it is sure to be tall enough for them.
    void put(const char* bytes, size_t n, const Reach& reach);
    void put(const std::string& bytes, const Reach& reach);
    void put_characters(std::span<const uint8_t> characters);
    // Make the model tall enough for what reach may do, and count it.
    void make_sure_of(const Reach& reach);
    bool spend(int64_t cells);
    int reach_row(const Reach& more) const;
    void make_room(int row);
    void resize(int rows);
    void shift_up();
    void write_queued();
    void sync();
    friend struct ArtCanvasCallbacks;

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    int cols_;
    int rows_;
    std::vector<ArtRow> left_top_;   // rows that moved out of the model's top

    // Bytes waiting for the model, and what they may do since the cursor was last looked at.
    std::string queued_;
    Reach since_sync_;
    int sync_row_ = 1;     // the cursor's row (1-based) when it was last looked at
    int sync_col_ = 1;

    // The cursor kept by CSI s and taken back by CSI u (as the PC's ANSI driver has them).
    int saved_row_ = 0;    // 0: none
    int saved_col_ = 1;

    int64_t budget_;       // cells that whole-screen operations may still touch
    bool stopped_ = false;

    // The sequence being read.
    enum class Scan { text, escape, csi, string, string_escape } scan_ = Scan::text;
    std::string intermediates_;
    char leader_ = 0;
    std::vector<int> params_;   // -1: left out
    bool params_full_ = false;
    bool params_dropped_ = false;
};

}  // namespace kestrova::platform
