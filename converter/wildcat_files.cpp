/*
 * Classifies, opens and reads files by path, refusing whatever is not a regular file.
 * configured_path builds on the open and read helpers to fetch a directory from CONFIGWC and join
 * a file name to it. The remaining functions parse numbers and print progress, and nothing is kept
 * between calls.
 */
#include "converter/wildcat_files.h"

#include "platform/paths.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kestrova::converter {

WildcatFile wildcat_file_kind(std::string_view path)
{
    switch (platform::file_kind(path)) {
    case platform::FileKind::missing:
    case platform::FileKind::directory: return WildcatFile::missing;
    case platform::FileKind::regular: return WildcatFile::plain;
    default: return WildcatFile::other;
    }
}

platform::InputFile open_wildcat_file(std::string_view path)
{
    if (wildcat_file_kind(path) != WildcatFile::plain)
        return platform::InputFile();
    return platform::InputFile(path);
}

bool read_at(platform::InputFile& file, int64_t offset, uint8_t* buf, size_t n)
{
    return file.seek_to(offset) && file.read(buf, n) == n;
}

std::string configured_path(int64_t directory_offset, std::string_view file_name)
{
    constexpr size_t FIELD_SIZE = 68;
    std::array<uint8_t, FIELD_SIZE> field{};
    platform::InputFile config = open_wildcat_file(CONFIGWC);
    // A failed read may leave the field partly filled, so its length byte is cleared; a file that
    // did not open leaves it zero already.
    if (config.is_open() && !read_at(config, directory_offset, field.data(), field.size()))
        field[0] = 0;
    config.close();

    // A length byte of 200 is cut to 67, keeping the copy inside the field.
    size_t length = std::min<size_t>(field[0], FIELD_SIZE - 1);
    std::string dir(reinterpret_cast<const char*>(field.data() + 1), length);
    if (size_t nul = dir.find('\0'); nul != std::string::npos)
        dir.resize(nul);
    if (dir.empty())
        return std::string(file_name);
    // The closing separator stands for the one before the file name; a directory written
    // without it keeps its last character.
    if (dir.back() != '\\' && dir.back() != '/')
        dir += '/';
    return dir + std::string(file_name);
}

long leading_number(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long value = 0;
    // The cap applies to the magnitude before the sign, so the lowest result is -2147483647.
    for (; i < text.size() && (text[i] >= '0' && text[i] <= '9'); ++i)
        value = std::min<long>(value * 10 + (text[i] - '0'), INT32_MAX);
    return negative ? -value : value;
}

void console_line(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    // Flushing shows each line at once, even when stdout is a pipe.
    std::fflush(stdout);
}

}  // namespace kestrova::converter
