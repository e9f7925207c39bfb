// The bytes of an archive as a format's own look at its headers reads them, beside a
// library that reads the same file: from the block the library was handed last where that
// holds them, else from the file itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrova {

class ArchiveBytes {
public:
    virtual ~ArchiveBytes() = default;
    // The n bytes at offset at into buf; false when the file holds fewer there.
    virtual bool read_at(int64_t at, uint8_t* buf, size_t n) = 0;
    // The size the file had when it was opened.
    virtual int64_t size() const = 0;
    // The first HEAD_BYTES of the file (fewer when it is shorter), read once.
    static constexpr size_t HEAD_BYTES = 16;
    virtual std::span<const uint8_t> head() const = 0;
};

}  // namespace kestrova
