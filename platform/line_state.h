// What a port hands to the next program of the call across the exec, in the environment
// variable KESTROVA_LINE_STATE: words separated by blanks, each a flag ("r") or a name and
// a value ("k=0d61"). The front end's fresh start clears it (choose_line).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrova::platform {

// The state's word for the keys read off the line and not yet used, every port's.
constexpr const char* LINE_STATE_KEYS = "k";

class LineState {
public:
    LineState() = default;
    explicit LineState(const std::string& text);
    // What the program before this one left; empty when none.
    static LineState handed();
    // Leave this state for the next program of the call.
    void hand_over() const;

    bool flag(const std::string& name) const;
    void set_flag(const std::string& name);
    std::string value(const std::string& name) const;
    void set(const std::string& name, const std::string& value);
    std::vector<uint8_t> bytes(const std::string& name) const;   // a value in hex
    void set_bytes(const std::string& name, std::span<const uint8_t> bytes);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace kestrova::platform
