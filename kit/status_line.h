// The operator's two status lines, rows 24 and 25 of the local screen: one table of labels
// and fields. The front end draws the labels with its own values; the viewer sets its values
// by field. Nothing of them reaches the caller.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace kestrova {

enum class StatusField : uint8_t {
    version,          // after the door's name
    port,             // "Com1"
    mode,             // "Local " or "Remote"
    video,            // "Ansi" or "Mono"
    extractor,        // the archive's kind
    self_extractor,   // the version text of a self-extracting program
    minutes_left,
    file,             // the archive asked for
    temp_dir,
    user,             // the caller's name; the last
};

struct StatusValue {
    StatusField field;
    std::string_view text;
};

// Blank both rows in the label colour and forget every value.
void status_clear();

// Keep the values and draw each where it stands, with the labels and values that run with
// it on its row (a longer value moves what follows it); the cursor stays where it was.
void status_set(std::initializer_list<StatusValue> values);
inline void status_set(StatusField field, std::string_view text) { status_set({{field, text}}); }

}  // namespace kestrova
