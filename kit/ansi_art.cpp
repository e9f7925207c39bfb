#include "kit/ansi_art.h"

#include "records/letter_case.h"
#include "records/session_record.h"
#include "kit/caller_terminal.h"
#include "kit/colours.h"
#include "kit/features.h"
#include "kit/input.h"
#include "kit/terminal.h"
#include "platform/files.h"
#include "platform/le_bytes.h"
#include "platform/screen.h"

#include <algorithm>
#include <cstring>

namespace kestrova {

namespace {

// The SAUCE record, the last 128 bytes of the file:
//
//   0 "SAUCE" "00" | 7 title (35) | 42 author (20) | 62 group (20) | 82 date (8)
//  90 file size (4) | 94 data type | 95 file type | 96 TInfo1 (2) | 98 TInfo2 .. TInfo4 (6)
// 104 comment lines | 105 flags | 106 TInfoS (22)
//
// Before it, when it says it has comment lines, "COMNT" and the lines of 64 bytes each.
constexpr size_t SAUCE_SIZE = 128;
constexpr char SAUCE_ID[] = "SAUCE00";
constexpr size_t SAUCE_ID_SIZE = 7;
constexpr size_t S_DATA_TYPE = 94;
constexpr size_t S_FILE_TYPE = 95;
constexpr size_t S_TINFO1 = 96;
constexpr size_t S_COMMENT_LINES = 104;
constexpr size_t S_FLAGS = 105;
constexpr char COMMENT_ID[] = "COMNT";
constexpr size_t COMMENT_ID_SIZE = 5;
constexpr size_t COMMENT_LINE_SIZE = 64;

constexpr uint8_t DATA_CHARACTER = 1;
constexpr uint8_t DATA_BINARY_TEXT = 5;
constexpr uint8_t FILE_ANSI_ANIMATION = 2;   // ASCII 0 and ANSI 1 before it
constexpr uint8_t FLAG_ICE_COLOURS = 0x01;

constexpr uint8_t TEXT_END_MARK = 0x1A;
constexpr size_t TEXT_TEST_BYTES = 255;
constexpr const char* ART_EXTENSIONS[] = {"ans", "ice", "asc", "nfo", "diz"};

// The colour a row leaves the caller's terminal in: that of the More prompt that may follow
// it. The kit's colour cache is set to it before the first row (term_color).
constexpr uint8_t ROW_END_COLOR = colour::PROMPT;
constexpr uint8_t TEXT_COLOR = colour::CYAN;

bool blank_cell(const platform::ArtCell& c, bool ice_colours)
{
    return c.ch == ' ' && (c.colours & 0xF0) == 0 && !(ice_colours && c.blink);
}

// The SGR sequence of a PC attribute (bit 7 a bright background), as the kit sends the
// local screen's colours, with blink added.
std::string cell_sgr(uint8_t attribute, bool blink)
{
    std::string s = platform::attribute_sgr(attribute);
    if (blink)
        s.insert(s.size() - 1, ";5");
    return s;
}

std::optional<ArtPiece> load_art(const std::string& path)
{
    std::optional<std::vector<uint8_t>> bytes = platform::read_file_prefix(path, ART_MAX_BYTES + 1);
    if (!bytes || bytes->size() > ART_MAX_BYTES)
        return std::nullopt;
    return split_art(std::move(*bytes));
}

}  // namespace

std::optional<Sauce> read_sauce(std::span<const uint8_t> file)
{
    if (file.size() < SAUCE_SIZE)
        return std::nullopt;
    const uint8_t* r = file.data() + file.size() - SAUCE_SIZE;
    if (std::memcmp(r, SAUCE_ID, SAUCE_ID_SIZE) != 0)
        return std::nullopt;
    Sauce sauce;
    sauce.data_type = r[S_DATA_TYPE];
    sauce.file_type = r[S_FILE_TYPE];
    sauce.tinfo1 = get_u16le(r + S_TINFO1);
    sauce.comment_lines = r[S_COMMENT_LINES];
    sauce.flags = r[S_FLAGS];
    return sauce;
}

ArtPiece split_art(std::vector<uint8_t> file)
{
    ArtPiece piece;
    size_t end = file.size();
    piece.sauce = read_sauce(file);
    if (piece.sauce) {
        const Sauce& s = *piece.sauce;
        end -= SAUCE_SIZE;
        // A comment count that the block before the record does not bear out is ignored.
        size_t comments = COMMENT_ID_SIZE + s.comment_lines * COMMENT_LINE_SIZE;
        if (s.comment_lines > 0 && end >= comments &&
            std::memcmp(file.data() + end - comments, COMMENT_ID, COMMENT_ID_SIZE) == 0)
            end -= comments;
        if (s.data_type == DATA_CHARACTER && s.file_type <= FILE_ANSI_ANIMATION && s.tinfo1 > 0)
            piece.width = std::min<int>(s.tinfo1, platform::ART_MAX_COLS);
        piece.ice_colours = (s.data_type == DATA_CHARACTER || s.data_type == DATA_BINARY_TEXT) &&
                            (s.flags & FLAG_ICE_COLOURS) != 0;
    }
    // The art ends at its end mark (Ctrl-Z), as any text of the PC does.
    auto mark = std::find(file.begin(), file.begin() + long(end), TEXT_END_MARK);
    file.erase(mark, file.end());
    piece.body = std::move(file);
    return piece;
}

bool has_art_name(const std::string& name)
{
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = to_lower_ascii(name.substr(dot + 1));
    return std::any_of(std::begin(ART_EXTENSIONS), std::end(ART_EXTENSIONS),
                       [&](const char* e) { return extension == e; });
}

bool holds_ansi_colour(std::span<const uint8_t> text)
{
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] != 0x1B || text[i + 1] != '[')
            continue;
        size_t j = i + 2;
        while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';'))
            ++j;
        if (j < text.size() && text[j] == 'm')
            return true;
    }
    return false;
}

bool is_art_file(const std::string& name, const std::string& path)
{
    if (!feature_on(Feature::art))
        return false;
    std::optional<ArtPiece> piece = load_art(path);
    if (!piece)
        return false;
    const std::vector<uint8_t>& body = piece->body;
    auto tested = body.begin() + long(std::min(body.size(), TEXT_TEST_BYTES));
    return (has_art_name(name) || holds_ansi_colour(body)) && std::find(body.begin(), tested, 0) == tested;
}

int caller_columns() { return caller_terminal_size().columns; }

std::string ansi_art_row(const platform::ArtRow& row, size_t cells, bool ice_colours)
{
    size_t end = std::min(cells, row.size());
    while (end > 0 && blank_cell(row[end - 1], ice_colours))
        --end;
    std::string out;
    int current = -1;
    for (size_t i = 0; i < end; ++i) {
        const platform::ArtCell& c = row[i];
        // With iCE colours blink is a bright background; without them it stays blink.
        uint8_t attribute = uint8_t(c.colours | (ice_colours && c.blink ? 0x80 : 0));
        bool blink = c.blink && !ice_colours;
        int look = attribute | (blink ? 0x100 : 0);
        if (look != current) {
            out += cell_sgr(attribute, blink);
            current = look;
        }
        out += char(c.ch);
    }
    if (current >= 0)
        out += platform::attribute_sgr(ROW_END_COLOR);
    return out;
}

std::string plain_art_row(const platform::ArtRow& row, size_t cells)
{
    std::string out;
    for (size_t i = 0; i < std::min(cells, row.size()); ++i)
        out += char(row[i].ch);
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

void show_art_file(const char* path)
{
    std::optional<ArtPiece> piece = load_art(path);
    if (!piece) {
        show_text_file(path);
        return;
    }
    platform::ArtCanvas canvas(piece->width);
    canvas.play(piece->body);
    std::vector<platform::ArtRow> rows = canvas.rows();

    bool ansi = g_session.ansi_mode != 0;
    size_t cells = size_t(std::max(1, caller_columns() - 1));
    if (ansi) {
        // Two colours in turn leave the kit's colour cache and the terminal both at the
        // second, whatever the cache held.
        term_color(TEXT_COLOR);
        term_color(ROW_END_COLOR);
    }
    int16_t counter = 0;
    for (const platform::ArtRow& row : rows) {
        int code = page_check(counter);
        ++counter;
        if (is_stop_code(code))
            break;
        term_write(ansi ? ansi_art_row(row, cells, piece->ice_colours) : plain_art_row(row, cells));
        term_newline();
    }
}

}  // namespace kestrova
