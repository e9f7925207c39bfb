#include "platform/line_state.h"

#include <cstdlib>
#include <sstream>

namespace kestrova::platform {

namespace {

constexpr const char* STATE_VARIABLE = "KESTROVA_LINE_STATE";
constexpr const char* HEX = "0123456789abcdef";

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

LineState::LineState(const std::string& text) : text_(text) {}

LineState LineState::handed()
{
    const char* text = std::getenv(STATE_VARIABLE);
    return LineState(text != nullptr ? text : "");
}

void LineState::hand_over() const { ::setenv(STATE_VARIABLE, text_.c_str(), 1); }

bool LineState::flag(const std::string& name) const
{
    std::istringstream words(text_);
    for (std::string word; words >> word;)
        if (word == name)
            return true;
    return false;
}

void LineState::set_flag(const std::string& name)
{
    if (!text_.empty())
        text_ += ' ';
    text_ += name;
}

std::string LineState::value(const std::string& name) const
{
    std::istringstream words(text_);
    for (std::string word; words >> word;)
        if (word.size() > name.size() && word.compare(0, name.size(), name) == 0 && word[name.size()] == '=')
            return word.substr(name.size() + 1);
    return "";
}

void LineState::set(const std::string& name, const std::string& value)
{
    if (!value.empty())
        set_flag(name + "=" + value);
}

std::vector<uint8_t> LineState::bytes(const std::string& name) const
{
    std::string hex = value(name);
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return {};
        out.push_back(uint8_t(high * 16 + low));
    }
    return out;
}

void LineState::set_bytes(const std::string& name, std::span<const uint8_t> bytes)
{
    std::string hex;
    for (uint8_t b : bytes) {
        hex += HEX[b >> 4];
        hex += HEX[b & 15];
    }
    set(name, hex);
}

}  // namespace kestrova::platform
