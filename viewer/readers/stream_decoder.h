// A gzip, bzip2 or xz stream decoded as it is read, for the tar inside it: libarchive's tar
// reader is handed the decoded bytes. A stream cut short or damaged gives every byte decoded
// before the damage and then ends, so that the members before it are still listed and
// unpacked. The decompressors are Debian's shared zlib, libbz2 and liblzma, opened when the
// first such stream is read (libarchive has them loaded already).
#pragma once

#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kestrova {

enum class StreamKind { plain, gzip, bzip2, xz };

// The stream the first bytes of a file begin: gzip 1F 8B 08, bzip2 "BZh", xz FD "7zXZ" 00.
StreamKind stream_kind(std::span<const uint8_t> head);

class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;
    // Up to n decoded bytes into out, reading the file on from where it is; 0 at the end of
    // the stream, at damage and at the end of the file.
    virtual size_t read(uint8_t* out, size_t n) = 0;
    // Whether the stream ended as it should (its end marker and check read): false after
    // damage, or when the file ended first.
    virtual bool ended_whole() const = 0;
};

// A decoder of the kind reading file from its current position; nullptr for a plain file,
// or when the decompressor's library cannot be loaded.
std::unique_ptr<StreamDecoder> make_stream_decoder(StreamKind kind, platform::InputFile& file);

// Why a decompressor's library could not be loaded (the dynamic loader's text of the last
// one that failed); empty while none has.
std::string stream_decoder_problem();

}  // namespace kestrova
