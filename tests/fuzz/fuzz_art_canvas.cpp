// The art canvas takes any bytes: an art member is whatever a caller uploaded. Playing them
// into a canvas of any width and reading the rows back never crashes, reads out of bounds or
// keeps the door busy, and every row read back is as wide as the canvas.
#include "platform/art_canvas.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using kestrova::platform::ART_MAX_COLS;
using kestrova::platform::ART_MAX_ROWS;
using kestrova::platform::ArtCanvas;
using kestrova::platform::ArtRow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    // The first byte picks the width: 1 to the widest, as a SAUCE record may.
    int cols = 1 + data[0] % ART_MAX_COLS;
    ArtCanvas canvas(cols);
    canvas.play({data + 1, size - 1});
    std::vector<ArtRow> rows = canvas.rows();
    if (rows.size() > ART_MAX_ROWS)
        std::abort();
    for (const ArtRow& row : rows)
        if (row.size() != size_t(cols))
            std::abort();
    return 0;
}
