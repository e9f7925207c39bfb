// The text of a description as the caller is shown it: the one part of the description
// that reads bytes from outside the door.
#include "viewer/description.h"

#include <algorithm>

namespace kestrova {

namespace {

constexpr uint8_t END_MARK = 0x1A;   // Ctrl-Z
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t BEL = 0x07;
constexpr uint8_t TAB = 0x09;
constexpr uint8_t DEL = 0x7F;
constexpr size_t TAB_COLUMNS = 8;

bool is_line_end(uint8_t b) { return b == '\r' || b == '\n'; }

// The bytes of an escape sequence from its ESC on: a control sequence (ESC [) to its final
// byte, a string (ESC ] title, ESC P device control, ESC X, ESC ^, ESC _) to BEL or ESC \,
// any other escape with the byte after it. None runs past the end of its line.
size_t escape_length(std::span<const uint8_t> line, size_t at)
{
    size_t i = at + 1;
    if (i == line.size())
        return 1;
    uint8_t kind = line[i++];
    if (kind == '[') {
        while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7E))
            ++i;
        return std::min(i + 1, line.size()) - at;
    }
    if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
        for (; i < line.size(); ++i) {
            if (line[i] == BEL)
                return i + 1 - at;
            if (line[i] == ESC && i + 1 < line.size() && line[i + 1] == '\\')
                return i + 2 - at;
        }
        return line.size() - at;
    }
    return i - at;
}

// One line as the caller is shown it.
std::string shown_line(std::span<const uint8_t> line)
{
    std::string out;
    for (size_t i = 0; i < line.size() && out.size() < DESCRIPTION_COLUMNS;) {
        uint8_t b = line[i];
        if (b == ESC) {
            i += escape_length(line, i);
            continue;
        }
        if (b == TAB)
            out.append(TAB_COLUMNS - out.size() % TAB_COLUMNS, ' ');
        else if (b >= 0x20 && b != DEL)
            out += char(b);
        ++i;
    }
    out.resize(std::min(out.size(), DESCRIPTION_COLUMNS));
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

}  // namespace

std::vector<std::string> description_lines(std::span<const uint8_t> text)
{
    text = text.first(size_t(std::find(text.begin(), text.end(), END_MARK) - text.begin()));
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size() && lines.size() < DESCRIPTION_LINES) {
        size_t end = at;
        while (end < text.size() && !is_line_end(text[end]))
            ++end;
        lines.push_back(shown_line(text.subspan(at, end - at)));
        // CR LF is one line end.
        at = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

}  // namespace kestrova
