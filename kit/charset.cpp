#include "kit/charset.h"

#include "platform/cp437.h"
#include "platform/process.h"

namespace kestrova {

namespace {

constexpr const char* CP437_NAME = "cp437";
constexpr const char* UTF8_NAME = "utf-8";

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// A code point typed by the caller, as code page 437 (a surrogate has no byte there); the
// controls stay controls, and the PC glyphs that share their bytes are never made from
// what is typed.
bool typed_byte(uint32_t cp, uint8_t& byte)
{
    std::optional<uint8_t> b = platform::cp437_byte(cp);
    if (!b)
        return false;
    byte = *b;
    return true;
}

}  // namespace

Charset charset_from_environment()
{
    std::optional<std::string> value = platform::environment_value(CHARSET_VARIABLE);
    return value && *value == UTF8_NAME ? Charset::utf8 : Charset::cp437;
}

bool charset_to_environment(Charset charset)
{
    return platform::set_environment_value(CHARSET_VARIABLE, charset == Charset::utf8 ? UTF8_NAME : CP437_NAME);
}

size_t Utf8Decoder::decode(const uint8_t* in, size_t n, uint8_t* out)
{
    size_t made = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = in[i];
        if (needed_ > 0) {
            if (is_continuation(b)) {
                code_point_ = (code_point_ << 6) | (b & 0x3F);
                if (--needed_ == 0) {
                    uint8_t byte;
                    if (code_point_ >= lowest_ && code_point_ <= 0x10FFFF && typed_byte(code_point_, byte))
                        out[made++] = byte;
                }
                continue;
            }
            needed_ = 0;   // a sequence cut short is dropped; this byte starts afresh
        }
        if (b < 0x80) {
            out[made++] = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            code_point_ = b & 0x1F, lowest_ = 0x80, needed_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            code_point_ = b & 0x0F, lowest_ = 0x800, needed_ = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            code_point_ = b & 0x07, lowest_ = 0x10000, needed_ = 3;
        }
        // else: a stray continuation byte, C0, C1 or F5 to FF, never valid UTF-8
    }
    return made;
}

bool Utf8Port::open(int port_number)
{
    decoder_.reset();
    return line_.open(port_number);
}

size_t Utf8Port::read_waiting(uint8_t* buf, size_t max)
{
    size_t n = line_.read_waiting(buf, max);
    return decoder_.decode(buf, n, buf);
}

bool Utf8Port::write(std::span<const uint8_t> bytes)
{
    out_.clear();
    platform::append_cp437_as_utf8(bytes.data(), bytes.size(), out_);
    return line_.write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(out_.data()), out_.size()));
}

void Utf8Port::discard_input()
{
    decoder_.reset();
    line_.discard_input();
}

void Utf8Port::unread(std::span<const uint8_t> keys)
{
    std::string typed;
    platform::append_cp437_as_utf8(keys.data(), keys.size(), typed);
    line_.unread(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()));
}

void Utf8Port::close()
{
    decoder_.reset();
    line_.close();
}

}  // namespace kestrova
