// The screen model takes any bytes: feeding them, reading every cell, snapshotting and
// redrawing a snapshot never crashes or reads out of bounds.
#include "platform/screen.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using kestrova::platform::ScreenModel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    ScreenModel model;
    // Fed in two pieces, so that sequences split across writes are tried too.
    size_t half = size / 2;
    model.feed(data, half);
    model.feed(data + half, size - half);
    for (int row = 1; row <= kestrova::platform::SCREEN_ROWS; ++row)
        (void)model.row_text(row);
    std::vector<uint8_t> snapshot = model.snapshot();
    ScreenModel copy;
    copy.feed(ScreenModel::redraw_sequence(snapshot));
    // A snapshot made of the fuzzer's bytes is refused or drawn, never trusted blindly.
    copy.feed(ScreenModel::redraw_sequence(std::vector<uint8_t>(data, data + size)));
    return 0;
}
