/*
 * Unpacks a gzip, bzip2 or xz stream into the caller's buffer, with the decompression library
 * loaded when the first decoder of its kind is asked for. The first bytes give the kind, and the
 * factory binds that library's functions and builds a decoder over the open file. Each decoder
 * pulls compressed blocks through its own Input, tells it how much was used, and loops until the
 * buffer is full, the data ends or something fails. A short count from read therefore means end or
 * failure, and ended_whole tells which.
 */
#include "viewer/readers/stream_decoder.h"

#include "platform/shared_library.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace kestrova {
namespace {

constexpr uint8_t GZIP_MAGIC[] = {0x1F, 0x8B, 0x08};
constexpr uint8_t BZIP2_MAGIC[] = {'B', 'Z', 'h'};
constexpr uint8_t XZ_MAGIC[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};

template <size_t N>
bool starts_with(std::span<const uint8_t> head, const uint8_t (&magic)[N])
{
    // The size test comes first, so a head shorter than the magic is no match and is not read
    // past.
    return head.size() >= N && std::equal(magic, magic + N, head.begin());
}

constexpr size_t INPUT_BLOCK = 1 << 16;

// The loader's text of the last decompressor that could not be loaded.
std::string g_problem;

// Whether every symbol was bound; the loader's text kept where one was not.
bool all_bound(bool all, const platform::SharedLibrary& lib)
{
    if (!all)
        g_problem = lib.error();
    return all;
}

// The file's bytes a block at a time, for a decompressor to take from.
class Input {
public:
    explicit Input(platform::InputFile& file) : file_(file), block_(new uint8_t[INPUT_BLOCK]) {}
    // The bytes not yet taken, read on from the file when there are none; empty at its end.
    std::span<const uint8_t> bytes()
    {
        // The block is refilled only when all of it was taken, so a second call without take gives
        // the same bytes. A refill overwrites the block, so an earlier span must not be used after
        // it. A read of 0 bytes is remembered and the file is not asked again.
        if (at_ == len_ && !ended_) {
            len_ = file_.read(block_.get(), INPUT_BLOCK);
            at_ = 0;
            ended_ = len_ == 0;
        }
        return {block_.get() + at_, len_ - at_};
    }
    // n must not exceed the size of the span last given by bytes; nothing checks it here.
    void take(size_t n) { at_ += n; }
    bool at_end() { return bytes().empty(); }

private:
    platform::InputFile& file_;
    std::unique_ptr<uint8_t[]> block_;
    size_t at_ = 0;
    size_t len_ = 0;
    bool ended_ = false;
};

// ---------------------------------------------------------------- gzip

struct ZlibCalls {
    // inflateInit2 is a macro in zlib.h, so the function behind it, with the trailing underscore,
    // is what can be bound.
    decltype(&::inflateInit2_) inflateInit2_ = nullptr;
    decltype(&::inflate) inflate = nullptr;
    decltype(&::inflateEnd) inflateEnd = nullptr;
    decltype(&::inflateReset) inflateReset = nullptr;
};

const ZlibCalls* zlib_calls()
{
    // Runs once, on the first call. A failure is kept too: later calls return the same null
    // without trying the library again.
    static const ZlibCalls* calls = [] () -> const ZlibCalls* {
        static ZlibCalls c;
        platform::SharedLibrary lib("libz.so.1");
        bool all = lib.bind(c.inflateInit2_, "inflateInit2_") && lib.bind(c.inflate, "inflate") &&
                   lib.bind(c.inflateEnd, "inflateEnd") && lib.bind(c.inflateReset, "inflateReset");
        return all_bound(all, lib) ? &c : nullptr;
    }();
    return calls;
}

// gzip members one after the other, as gzip itself reads them.
class GzipDecoder : public StreamDecoder {
public:
    GzipDecoder(const ZlibCalls& z, platform::InputFile& file) : z_(z), input_(file)
    {
        // 15 is the largest window (32 KiB) and 16 more makes zlib expect a gzip header and
        // trailer. The version and structure size are what the macro would have passed.
        ok_ = z_.inflateInit2_(&s_, 15 + 16, ZLIB_VERSION, int(sizeof s_)) == Z_OK;
    }
    ~GzipDecoder() override { z_.inflateEnd(&s_); }
    size_t read(uint8_t* out, size_t n) override
    {
        size_t produced = 0;
        while (ok_ && !done_ && produced < n) {
            std::span<const uint8_t> in = input_.bytes();
            if (in.empty()) {
                ok_ = false;   // the file ended inside a member
                break;
            }
            s_.next_in = const_cast<Bytef*>(in.data());
            s_.avail_in = uInt(std::min<size_t>(in.size(), UINT32_MAX));
            s_.next_out = out + produced;
            // avail_out is an unsigned int, so n has to fit in one for the count below to hold.
            s_.avail_out = uInt(n - produced);
            size_t before = produced;
            int r = z_.inflate(&s_, Z_NO_FLUSH);
            // What inflate left stays in Input for the next round: of 65536 bytes with avail_in at
            // 536 afterwards, 65000 are taken and 536 are offered again.
            size_t taken = in.size() - s_.avail_in;
            input_.take(taken);
            produced = n - s_.avail_out;
            // There was both input and room for output here, so a call that moved neither would do
            // the same for ever.
            if (r == Z_BUF_ERROR && taken == 0 && produced == before)
                r = Z_DATA_ERROR;   // no way on: taken as damage
            // inflate reports the end only after the trailer's CRC and length have matched.
            if (r == Z_STREAM_END) {
                // Another member may follow; anything else after the last one is not read.
                std::span<const uint8_t> next = input_.bytes();
                if (starts_with(next, GZIP_MAGIC))
                    z_.inflateReset(&s_);
                else
                    done_ = true;
            } else if (r != Z_OK && r != Z_BUF_ERROR) {
                ok_ = false;
            }
        }
        return produced;
    }
    // Becomes true only once read has met the end of the data. A buffer filled exactly by the last
    // bytes may leave it false, so read until a count below n comes back before asking.
    bool ended_whole() const override { return done_; }

private:
    const ZlibCalls& z_;
    Input input_;
    z_stream s_{};
    bool ok_ = false;
    bool done_ = false;
};

// ---------------------------------------------------------------- bzip2

struct Bzip2Calls {
    decltype(&::BZ2_bzDecompressInit) init = nullptr;
    decltype(&::BZ2_bzDecompress) decompress = nullptr;
    decltype(&::BZ2_bzDecompressEnd) end = nullptr;
};

const Bzip2Calls* bzip2_calls()
{
    static const Bzip2Calls* calls = [] () -> const Bzip2Calls* {
        static Bzip2Calls c;
        platform::SharedLibrary lib("libbz2.so.1.0");
        bool all = lib.bind(c.init, "BZ2_bzDecompressInit") && lib.bind(c.decompress, "BZ2_bzDecompress") &&
                   lib.bind(c.end, "BZ2_bzDecompressEnd");
        return all_bound(all, lib) ? &c : nullptr;
    }();
    return calls;
}

// bzip2 streams one after the other, as bzip2 itself reads them.
class Bzip2Decoder : public StreamDecoder {
public:
    Bzip2Decoder(const Bzip2Calls& b, platform::InputFile& file) : b_(b), input_(file) { start(); }
    ~Bzip2Decoder() override
    {
        // After a finished stream the state is already freed and started_ is false, so it is not
        // ended twice.
        if (started_)
            b_.end(&s_);
    }
    size_t read(uint8_t* out, size_t n) override
    {
        size_t produced = 0;
        while (ok_ && !done_ && produced < n) {
            std::span<const uint8_t> in = input_.bytes();
            if (in.empty()) {
                ok_ = false;
                break;
            }
            s_.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
            s_.avail_in = unsigned(std::min<size_t>(in.size(), UINT32_MAX));
            s_.next_out = reinterpret_cast<char*>(out + produced);
            s_.avail_out = unsigned(n - produced);
            size_t before = produced;
            int r = b_.decompress(&s_);
            size_t taken = in.size() - s_.avail_in;
            input_.take(taken);
            produced = n - s_.avail_out;
            // libbz2 has no code for a call without progress and returns BZ_OK, so that is what is
            // tested here.
            if (r == BZ_OK && taken == 0 && produced == before)
                r = BZ_DATA_ERROR;   // no way on: taken as damage
            if (r == BZ_STREAM_END) {
                // libbz2 has no reset: the state is freed and start makes a new one for a
                // following stream. Unread input is held by input_, not by s_, so it survives
                // this.
                b_.end(&s_);
                started_ = false;
                if (starts_with(input_.bytes(), BZIP2_MAGIC))
                    start();
                else
                    done_ = true;
            } else if (r != BZ_OK) {
                ok_ = false;
            }
        }
        return produced;
    }
    bool ended_whole() const override { return done_; }

private:
    // libbz2's small-memory mode: 2.5 bytes a byte of the block (2.2 MiB for 900 KB blocks)
    // instead of 4 (3.5 MiB), which would take the viewer over its 6 MiB; it unpacks at
    // about 60 % of the speed.
    void start()
    {
        // Zeroed allocator fields make libbz2 use malloc and free, and no pointer from the stream
        // before is left.
        s_ = bz_stream{};
        started_ = b_.init(&s_, 0, 1) == BZ_OK;
        ok_ = started_;
    }
    const Bzip2Calls& b_;
    Input input_;
    bz_stream s_{};
    bool started_ = false;
    bool ok_ = false;
    bool done_ = false;
};

// ---------------------------------------------------------------- xz

struct XzCalls {
    decltype(&::lzma_stream_decoder) stream_decoder = nullptr;
    decltype(&::lzma_code) code = nullptr;
    decltype(&::lzma_end) end = nullptr;
};

const XzCalls* xz_calls()
{
    static const XzCalls* calls = [] () -> const XzCalls* {
        static XzCalls c;
        platform::SharedLibrary lib("liblzma.so.5");
        bool all = lib.bind(c.stream_decoder, "lzma_stream_decoder") && lib.bind(c.code, "lzma_code") &&
                   lib.bind(c.end, "lzma_end");
        return all_bound(all, lib) ? &c : nullptr;
    }();
    return calls;
}

// xz streams one after the other (and the padding between them), as xz itself reads them.
class XzDecoder : public StreamDecoder {
public:
    XzDecoder(const XzCalls& x, platform::InputFile& file) : x_(x), input_(file)
    {
        // UINT64_MAX sets no memory limit. LZMA_CONCATENATED makes liblzma go on from stream to
        // stream itself, so read has no magic to look for.
        ok_ = x_.stream_decoder(&s_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
    }
    ~XzDecoder() override { x_.end(&s_); }
    size_t read(uint8_t* out, size_t n) override
    {
        size_t produced = 0;
        while (ok_ && !done_ && produced < n) {
            std::span<const uint8_t> in = input_.bytes();
            // Empty input is no error yet: with LZMA_CONCATENATED the end is reported only after
            // LZMA_FINISH has said that no more input comes.
            lzma_action action = in.empty() ? LZMA_FINISH : LZMA_RUN;
            s_.next_in = in.data();
            s_.avail_in = in.size();
            s_.next_out = out + produced;
            s_.avail_out = n - produced;
            lzma_ret r = x_.code(&s_, action);
            input_.take(in.size() - s_.avail_in);
            produced = n - s_.avail_out;
            // No test for lack of progress is needed: liblzma lets one such call pass as LZMA_OK
            // and answers the next with LZMA_BUF_ERROR, which ends the loop.
            if (r == LZMA_STREAM_END)
                done_ = true;
            else if (r != LZMA_OK)
                ok_ = false;   // damage, or the file ended inside a stream (LZMA_BUF_ERROR)
        }
        return produced;
    }
    bool ended_whole() const override { return done_; }

private:
    const XzCalls& x_;
    Input input_;
    lzma_stream s_ = LZMA_STREAM_INIT;
    bool ok_ = false;
    bool done_ = false;
};

}  // namespace

StreamKind stream_kind(std::span<const uint8_t> head)
{
    if (starts_with(head, GZIP_MAGIC))
        return StreamKind::gzip;
    if (starts_with(head, BZIP2_MAGIC))
        return StreamKind::bzip2;
    // All six bytes are needed, so a head of five that begins like xz counts as plain.
    return starts_with(head, XZ_MAGIC) ? StreamKind::xz : StreamKind::plain;
}

// Empty until a load fails, and not cleared by a later success, so it means something only after a
// null decoder.
std::string stream_decoder_problem() { return g_problem; }

// Null means a plain stream or a library that could not be loaded. The decoder keeps a reference
// to file, which must outlive it, and reads on from where the file stands. If the library's own
// set-up fails, a decoder is still returned: its read gives 0 and ended_whole stays false.
std::unique_ptr<StreamDecoder> make_stream_decoder(StreamKind kind, platform::InputFile& file)
{
    switch (kind) {
    case StreamKind::gzip:
        if (const ZlibCalls* z = zlib_calls())
            return std::make_unique<GzipDecoder>(*z, file);
        break;
    case StreamKind::bzip2:
        if (const Bzip2Calls* b = bzip2_calls())
            return std::make_unique<Bzip2Decoder>(*b, file);
        break;
    case StreamKind::xz:
        if (const XzCalls* x = xz_calls())
            return std::make_unique<XzDecoder>(*x, file);
        break;
    case StreamKind::plain: break;
    }
    return nullptr;
}

}  // namespace kestrova
