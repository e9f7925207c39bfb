// RAR 4 and RAR 5 block headers.

#include "viewer/readers/rar_headers.h"

#include "platform/le_bytes.h"
#include "viewer/readers/crc32.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kestrova {
namespace {

constexpr uint8_t RAR4_SIGNATURE[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr uint8_t RAR5_SIGNATURE[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
static_assert(sizeof RAR5_SIGNATURE == RAR_SIGNATURE_BYTES);

template <size_t N>
bool starts_with(std::span<const uint8_t> head, const uint8_t (&signature)[N])
{
    return head.size() >= N && std::equal(signature, signature + N, head.begin());
}

constexpr const char* RAR_METHOD_NAMES[] = {"Stored", "Fastest", "Fast", "Normal", "Good", "Best"};
constexpr size_t RAR_METHODS = sizeof RAR_METHOD_NAMES / sizeof RAR_METHOD_NAMES[0];

const char* rar_method_name(uint64_t method) { return method < RAR_METHODS ? RAR_METHOD_NAMES[method] : "Unknown"; }

constexpr int64_t LOOK_EVERY = 1 << 16;   // the sink is asked whether to go on this often

constexpr uint32_t TYPE_BITS = 0170000;
constexpr uint32_t REGULAR = 0100000;
constexpr uint32_t SYMLINK = 0120000;

// The file's bytes at an offset, and the sink's word on going on.
class RarFile {
public:
    RarFile(platform::InputFile& file, MemberSink& sink) : file_(file), sink_(sink), size_(file.size()) {}
    int64_t size() const { return size_; }
    // The n bytes at at; false when the file holds fewer there.
    bool read_at(int64_t at, uint8_t* buf, size_t n)
    {
        if (at < 0 || at > size_ || int64_t(n) > size_ - at)
            return false;
        return file_.seek_to(at) && file_.read(buf, n) == n;
    }
    bool read_at(int64_t at, std::vector<uint8_t>& buf, size_t n)
    {
        buf.resize(n);
        return read_at(at, buf.data(), n);
    }
    // False once the sink has said stop; asked when the walk has gone LOOK_EVERY further.
    bool keep_reading(int64_t at)
    {
        if (at - asked_at_ >= LOOK_EVERY) {
            asked_at_ = at;
            stopped_ = stopped_ || !sink_.keep_reading();
        }
        return !stopped_;
    }
    bool take(Member m) { return sink_.take(std::move(m)); }

private:
    platform::InputFile& file_;
    MemberSink& sink_;
    int64_t size_;
    int64_t asked_at_ = 0;
    bool stopped_ = false;
};

void name_member(Member& m, const std::string& name)
{
    set_member_names(m, {reinterpret_cast<const uint8_t*>(name.data()), name.size()}, NameCase::lower, NameCase::lower,
                     NameBytes::utf8);
}

// ---------------------------------------------------------------- RAR 4

// RAR 4 block, little-endian; flag 0x8000 adds data of ADD_SIZE bytes after the header (a
// file header's packed size is its ADD_SIZE). The 7-byte signature reads as a block of its
// own. HEAD_CRC is the low half of the CRC-32 of the header from HEAD_TYPE on.
//
//   0      2      3       5      7          11       15    16      20      24    25     26     28     32
//   +------+------+-------+------+----------+--------+-----+-------+-------+-----+------+------+------+-----------+----
//   | crc  | type | flags | size | add size |        |     |       |       |     |      |      |      |           |
//   +------+------+-------+------+----------+--------+-----+-------+-------+-----+------+------+------+-----------+----
//   file header:                 | packed   | size   | os  | crc32 | ftime | ver |method| nlen | attr | high sizes| name
//
// The high halves of both sizes come only with flag 0x0100. A name with flag 0x0200 is
// UTF-8, or, where a NUL follows its bytes, those bytes and then its characters in RAR's own
// packing of UTF-16. Salt (8 bytes, flag 0x0400) and extended times (flag 0x1000) follow it.
constexpr size_t R4_TYPE = 2;
constexpr size_t R4_FLAGS = 3;
constexpr size_t R4_SIZE = 5;
constexpr size_t R4_BLOCK_HEAD = 7;
constexpr size_t R4_ADD_SIZE = 7;
constexpr size_t R4_LONG_HEAD = 11;
constexpr size_t R4_MAIN_MIN = 13;
constexpr size_t R4_PACKED = 7;
constexpr size_t R4_UNPACKED = 11;
constexpr size_t R4_HOST = 15;
constexpr size_t R4_CRC = 16;
constexpr size_t R4_FTIME = 20;
constexpr size_t R4_METHOD = 25;
constexpr size_t R4_NAME_SIZE = 26;
constexpr size_t R4_ATTR = 28;
constexpr size_t R4_FILE_FIXED = 32;
constexpr size_t R4_HIGH_SIZES = 8;
constexpr size_t R4_SALT = 8;

constexpr uint8_t R4_MARK_HEAD = 0x72;
constexpr uint8_t R4_MAIN_HEAD = 0x73;
constexpr uint8_t R4_FILE_HEAD = 0x74;
constexpr uint8_t R4_OLD_FIRST = 0x75;   // comment, authenticity, subblock, recovery, sign
constexpr uint8_t R4_OLD_LAST = 0x79;
constexpr uint8_t R4_NEWSUB_HEAD = 0x7A; // a service block: comment, recovery record, streams
constexpr uint8_t R4_END_HEAD = 0x7B;

constexpr uint16_t R4_MAIN_PASSWORD = 0x0080;   // every block header after the main one is encrypted
constexpr uint16_t R4_MAIN_ENCRYPTVER = 0x0200;
constexpr uint16_t R4_SPLIT_BEFORE = 0x0001;
constexpr uint16_t R4_SPLIT_AFTER = 0x0002;
constexpr uint16_t R4_PASSWORD = 0x0004;
constexpr uint16_t R4_LARGE = 0x0100;
constexpr uint16_t R4_UNICODE = 0x0200;
constexpr uint16_t R4_HAS_SALT = 0x0400;
constexpr uint16_t R4_EXTTIME = 0x1000;
constexpr uint16_t R4_LONG_BLOCK = 0x8000;
constexpr uint8_t R4_METHOD_STORE = 0x30;
constexpr uint32_t DOS_DIRECTORY = 0x10;

enum class Block { member, no_member, end, encrypted, damaged };

bool header_crc_right(const std::vector<uint8_t>& h, size_t n)
{
    return (crc32_of(h.data() + 2, n - 2) & 0xFFFF) == get_u16le(h.data());
}

// RAR's packing of a UTF-16 name behind the bytes of its plain form: a high byte for the
// whole name, then two bits a character from flag bytes: a low byte alone, a low byte with
// the high byte, both bytes, or a run of characters taken from the plain form. As UTF-16BE.
std::string unpack_unicode(const uint8_t* p, size_t end, size_t plain_len)
{
    std::string utf16;
    size_t limit = end * 2;
    size_t at = plain_len + 1;
    uint8_t high = at < end ? p[at++] : 0;
    unsigned flag_bits = 0;
    uint8_t flags = 0;
    auto byte = [&](size_t i) -> uint8_t { return i < end ? p[i] : 0; };
    while (at < end && utf16.size() < limit) {
        if (flag_bits == 0) {
            flags = p[at++];
            flag_bits = 8;
        }
        flag_bits -= 2;
        switch ((flags >> flag_bits) & 3) {
        case 0:
            utf16 += '\0';
            utf16 += char(byte(at++));
            break;
        case 1:
            utf16 += char(high);
            utf16 += char(byte(at++));
            break;
        case 2:
            utf16 += char(byte(at + 1));
            utf16 += char(byte(at));
            at += 2;
            break;
        default: {
            uint8_t length = byte(at++);
            uint8_t extra = 0;
            uint8_t run_high = 0;
            if ((length & 0x80) != 0) {
                extra = byte(at++);
                run_high = high;
            }
            for (int n = (length & 0x7F) + 2; n > 0 && utf16.size() < limit; --n) {
                size_t character = utf16.size() / 2;   // the plain form's byte at its place
                utf16 += char(run_high);
                utf16 += char(uint8_t(byte(character) + extra));
            }
            break;
        }
        }
    }
    return utf16;
}

// UTF-16BE up to its first NUL as UTF-8; '?' for a surrogate without its pair.
std::string utf16be_as_utf8(const std::string& utf16)
{
    std::string out;
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
        uint32_t c = uint32_t(uint8_t(utf16[i]) << 8 | uint8_t(utf16[i + 1]));
        if (c == 0)
            break;
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < utf16.size()) {
            uint32_t low = uint32_t(uint8_t(utf16[i + 2]) << 8 | uint8_t(utf16[i + 3]));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            out += '?';
        } else if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class Rar4Walk {
public:
    explicit Rar4Walk(RarFile& file) : file_(file) {}

    ReadEnd run()
    {
        int64_t at = 0;
        bool listed = false;   // a file header has been read
        for (;;) {
            if (!file_.keep_reading(at))
                return ReadEnd::stopped;
            if (at > file_.size())
                return ReadEnd::invalid;   // the data of the last file runs past the end
            if (file_.size() - at < int64_t(R4_BLOCK_HEAD))
                return ReadEnd::complete;  // an archive may end without its end block
            Member m;
            Block b = next_file(at, m);
            switch (b) {
            case Block::member:
                if (!file_.take(std::move(m)))
                    return ReadEnd::stopped;
                listed = true;
                break;
            case Block::no_member: listed = true; break;
            case Block::end: return ReadEnd::complete;
            case Block::encrypted: return listed ? ReadEnd::invalid : ReadEnd::encrypted;
            case Block::damaged: return ReadEnd::invalid;
            }
        }
    }

private:
    // The blocks from at up to the next file header; at is left past its data.
    Block next_file(int64_t& at, Member& m)
    {
        std::vector<uint8_t>& h = header_;
        for (;;) {
            if (!file_.read_at(at, h, R4_BLOCK_HEAD))
                return Block::damaged;
            uint8_t type = h[R4_TYPE];
            uint16_t flags = get_u16le(h.data() + R4_FLAGS);
            size_t size = get_u16le(h.data() + R4_SIZE);
            if (type == R4_MARK_HEAD) {
                if (!std::equal(std::begin(RAR4_SIGNATURE), std::end(RAR4_SIGNATURE), h.begin()))
                    return Block::damaged;
                at += int64_t(R4_BLOCK_HEAD);
            } else if (type == R4_MAIN_HEAD) {
                if ((flags & R4_MAIN_PASSWORD) != 0)
                    return Block::encrypted;
                size_t least = (flags & R4_MAIN_ENCRYPTVER) != 0 ? R4_MAIN_MIN + 1 : R4_MAIN_MIN;
                if (size < least || !file_.read_at(at, h, size) || !header_crc_right(h, size))
                    return Block::damaged;
                at += int64_t(size);
            } else if (type == R4_FILE_HEAD || type == R4_NEWSUB_HEAD) {
                Block b = file_header(at, type == R4_NEWSUB_HEAD, m);
                if (b != Block::no_member || type == R4_FILE_HEAD)
                    return b;
            } else if (type >= R4_OLD_FIRST && type <= R4_OLD_LAST) {
                if (size < R4_BLOCK_HEAD || ((flags & R4_LONG_BLOCK) != 0 && size < R4_LONG_HEAD) ||
                    !file_.read_at(at, h, size))
                    return Block::damaged;
                int64_t data = (flags & R4_LONG_BLOCK) != 0 ? int64_t(get_u32le(h.data() + R4_ADD_SIZE)) : 0;
                if (!header_crc_right(h, size))
                    return Block::damaged;
                at += int64_t(size) + data;
                if (at > file_.size())
                    return Block::damaged;
            } else if (type == R4_END_HEAD) {
                if (size < R4_BLOCK_HEAD || !file_.read_at(at, h, size) || !header_crc_right(h, size))
                    return Block::damaged;
                return Block::end;
            } else {
                return Block::damaged;
            }
        }
    }

    // A file header at at (or a service block's, which names no member); at is left past
    // its data.
    Block file_header(int64_t& at, bool service, Member& m)
    {
        std::vector<uint8_t>& h = header_;
        uint16_t flags = get_u16le(h.data() + R4_FLAGS);
        size_t size = get_u16le(h.data() + R4_SIZE);
        if (size < R4_FILE_FIXED)
            return Block::damaged;
        if (!file_.read_at(at, h, size) || !header_crc_right(h, size))
            return Block::damaged;
        uint64_t packed = get_u32le(h.data() + R4_PACKED);
        uint64_t unpacked = get_u32le(h.data() + R4_UNPACKED);
        size_t p = R4_FILE_FIXED;
        if ((flags & R4_LARGE) != 0) {
            if (p + R4_HIGH_SIZES > size)
                return Block::damaged;
            packed |= uint64_t(get_u32le(h.data() + p)) << 32;
            unpacked |= uint64_t(get_u32le(h.data() + p + 4)) << 32;
            p += R4_HIGH_SIZES;
        }
        if (packed > uint64_t(INT64_MAX) || unpacked > uint64_t(INT64_MAX))
            return Block::damaged;
        size_t end = size;
        std::vector<uint8_t> with_data;
        const uint8_t* b = h.data();
        if (service) {   // its data is read with it, and must be there
            if (int64_t(packed) > file_.size() - at - int64_t(size) || !file_.read_at(at, with_data, size + size_t(packed)))
                return Block::damaged;
            b = with_data.data();
            end = size + size_t(packed);
        }
        size_t name_size = get_u16le(b + R4_NAME_SIZE);
        if (p + name_size > end)
            return Block::damaged;
        const uint8_t* name = b + p;
        size_t plain_len = size_t(std::find(name, name + name_size, 0) - name);
        std::string key;    // the name as compared with the file header before
        std::string shown;  // the name as the member has it
        if ((flags & R4_UNICODE) != 0 && plain_len != name_size) {
            key = unpack_unicode(name, name_size, plain_len);
            for (size_t i = 0; i + 1 < key.size(); i += 2)
                if (key[i] == 0 && key[i + 1] == '\\')
                    key[i + 1] = '/';
            shown = utf16be_as_utf8(key);
        } else {
            key.assign(reinterpret_cast<const char*>(name), plain_len);
            std::replace(key.begin(), key.end(), '\\', '/');
            shown = key;
        }
        p += name_size;
        // The second header of a file of the same name, as a volume's next part has it,
        // goes on with that file: it is no member of its own.
        bool same_again = have_last_ && key == last_name_;
        last_name_ = key;
        have_last_ = true;
        at += int64_t(size) + int64_t(packed);
        if (same_again)
            return Block::no_member;
        if ((flags & R4_HAS_SALT) != 0) {
            if (p + R4_SALT > end)
                return Block::damaged;
            p += R4_SALT;
        }
        if ((flags & R4_EXTTIME) != 0 && !extended_times_fit(b, p, end))
            return Block::damaged;
        uint8_t host = b[R4_HOST];
        uint32_t attr = get_u32le(b + R4_ATTR);
        uint32_t type = 0;
        if (host <= 2)
            type = (attr & DOS_DIRECTORY) != 0 ? 0040000 : REGULAR;
        else if (host <= 5)
            type = attr & TYPE_BITS;
        else
            return Block::damaged;
        if (service)
            return Block::no_member;
        if (type == SYMLINK) {   // its data is the link's target, and must be there
            if (at > file_.size())
                return Block::damaged;
            return Block::no_member;
        }
        if (type != REGULAR)
            return Block::no_member;
        name_member(m, shown);
        m.size = int64_t(unpacked);
        m.packed_size = int64_t(packed);
        m.crc = get_u32le(b + R4_CRC);
        m.time = get_u16le(b + R4_FTIME);
        m.date = get_u16le(b + R4_FTIME + 2);
        uint8_t method = b[R4_METHOD];
        m.method = method >= R4_METHOD_STORE ? rar_method_name(method - R4_METHOD_STORE) : "Unknown";
        m.encrypted = (flags & R4_PASSWORD) != 0;
        m.continued = (flags & (R4_SPLIT_BEFORE | R4_SPLIT_AFTER)) != 0;
        return Block::member;
    }

    // Extended times: a 16-bit flag word, then for each of mtime, ctime, atime and the
    // archiving time whose four flag bits say so, its MS-DOS stamp (but for mtime) and up to
    // three bytes of fraction.
    static bool extended_times_fit(const uint8_t* b, size_t p, size_t end)
    {
        if (p + 2 > end)
            return false;
        unsigned flags = get_u16le(b + p);
        p += 2;
        for (int i = 3; i >= 0; --i) {
            unsigned mode = flags >> (i * 4);
            if ((mode & 8) == 0)
                continue;
            if (i != 3)
                p += 4;
            p += mode & 3;
            if (p > end)
                return false;
        }
        return true;
    }

    RarFile& file_;
    std::vector<uint8_t> header_;
    std::string last_name_;
    bool have_last_ = false;
};

// ---------------------------------------------------------------- RAR 5

// RAR 5 block: CRC-32 (4) of the rest of the header, the header size (vint, from the type
// to the end of the extra area), then vints: type, flags, the extra area size (flag
// 0x0001), the data size (flag 0x0002), the fields of the type, the extra area; the data
// follows the header. A vint carries 7 bits a byte, low bits first, the top bit set on all
// but the last byte.
//
// File (and service) header fields: file flags, unpacked size, attributes, mtime (4, file
// flag 0x0002), data CRC-32 (4, file flag 0x0004), compression information (method in bits
// 7 to 9), host OS, name length, name in UTF-8. Extra area records: size (vint, from the
// type on), type, data.
constexpr size_t R5_CRC_LEN = 4;
constexpr size_t R5_VINT_MAX = 10;
constexpr uint64_t R5_HEADER_MAX = 2 * 1024 * 1024;
constexpr uint64_t R5_NAME_MAX = 2047;
constexpr uint64_t R5_MARK = 0;
constexpr uint64_t R5_MAIN = 1;
constexpr uint64_t R5_FILE = 2;
constexpr uint64_t R5_SERVICE = 3;
constexpr uint64_t R5_CRYPT = 4;
constexpr uint64_t R5_END = 5;
constexpr uint64_t R5_HAS_EXTRA = 0x0001;
constexpr uint64_t R5_HAS_DATA = 0x0002;
constexpr uint64_t R5_SKIP_IF_UNKNOWN = 0x0004;
constexpr uint64_t R5_SPLIT_BEFORE = 0x0008;
constexpr uint64_t R5_SPLIT_AFTER = 0x0010;
constexpr uint64_t R5_MAIN_VOLUME_NUMBER = 0x0002;
constexpr uint64_t R5_MAIN_LOCATOR = 0x01;
constexpr uint64_t R5_LOCATOR_QLIST = 0x01;
constexpr uint64_t R5_LOCATOR_RECOVERY = 0x02;
constexpr uint64_t R5_FILE_DIRECTORY = 0x0001;
constexpr uint64_t R5_FILE_TIME = 0x0002;
constexpr uint64_t R5_FILE_CRC = 0x0004;
constexpr uint64_t R5_UNKNOWN_SIZE = 0x0008;
constexpr uint64_t R5_HOST_WINDOWS = 0;
constexpr uint64_t R5_HOST_UNIX = 1;
constexpr unsigned R5_METHOD_SHIFT = 7;
constexpr uint64_t R5_METHOD_MASK = 7;
constexpr uint64_t R5_EXTRA_CRYPT = 1;
constexpr uint64_t R5_EXTRA_HASH = 2;
constexpr uint64_t R5_EXTRA_TIME = 3;
constexpr uint64_t R5_EXTRA_VERSION = 4;
constexpr uint64_t R5_EXTRA_REDIRECT = 5;
constexpr uint64_t R5_EXTRA_OWNER = 6;
constexpr uint64_t R5_HASH_BLAKE2 = 0;
constexpr size_t R5_BLAKE2_LEN = 32;
constexpr uint64_t R5_TIME_UNIX = 0x01;
constexpr uint64_t R5_TIME_MTIME = 0x02;
constexpr uint64_t R5_TIME_CTIME = 0x04;
constexpr uint64_t R5_TIME_ATIME = 0x08;
constexpr uint64_t R5_TIME_UNIX_NS = 0x10;
constexpr uint64_t R5_REDIRECT_UNIX_LINK = 1;
constexpr uint64_t R5_REDIRECT_WINDOWS_LINK = 2;
constexpr uint64_t R5_REDIRECT_HARD_LINK = 4;
constexpr uint64_t R5_OWNER_USER = 0x01;
constexpr uint64_t R5_OWNER_GROUP = 0x02;
constexpr uint64_t R5_OWNER_UID = 0x04;
constexpr uint64_t R5_OWNER_GID = 0x08;
constexpr uint64_t WINDOWS_TICKS = 10000000;
constexpr uint64_t WINDOWS_TO_UNIX = 11644473600ull;

// Fields read in turn from a header held whole; a field that runs past its end fails the
// reading, and every later one fails too.
class Fields {
public:
    Fields(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}
    uint64_t vint()
    {
        uint64_t value = 0;
        for (unsigned shift = 0; ok_ && shift < 7 * R5_VINT_MAX; shift += 7) {
            if (p_ == end_)
                break;
            uint8_t b = *p_++;
            if (shift < 64)
                value |= uint64_t(b & 0x7F) << shift;
            if ((b & 0x80) == 0)
                return value;
        }
        ok_ = false;
        return 0;
    }
    uint32_t u32() { return uint32_t(bytes(4) ? get_u32le(p_ - 4) : 0); }
    uint64_t u64()
    {
        if (!bytes(8))
            return 0;
        return uint64_t(get_u32le(p_ - 8)) | uint64_t(get_u32le(p_ - 4)) << 32;
    }
    // n bytes passed over; false when fewer are left.
    bool bytes(uint64_t n)
    {
        if (!ok_ || n > uint64_t(end_ - p_)) {
            ok_ = false;
            return false;
        }
        p_ += n;
        return true;
    }
    const uint8_t* at() const { return p_; }
    uint64_t left() const { return ok_ ? uint64_t(end_ - p_) : 0; }
    bool ok() const { return ok_; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
    bool ok_ = true;
};

// What a file or service header says.
struct Rar5File {
    std::string name;
    uint32_t type = 0;
    bool hardlink = false;
    bool size_known = true;
    int64_t size = 0;
    bool mtime_set = false;
    int64_t mtime = 0;
    uint32_t crc = 0;
    const char* method = "Unknown";
    bool encrypted = false;
};

// The records of a file header's extra area.
bool take_rar5_extra(Fields extra, Rar5File& f)
{
    while (extra.left() > 0) {
        uint64_t size = extra.vint();
        if (!extra.ok() || size == 0 || size > extra.left())
            return false;
        Fields record(extra.at(), extra.at() + size);
        extra.bytes(size);
        uint64_t type = record.vint();
        switch (type) {
        case R5_EXTRA_CRYPT:
            f.encrypted = true;
            return true;   // nothing after it is read
        case R5_EXTRA_HASH:
            if (record.vint() != R5_HASH_BLAKE2 || !record.bytes(R5_BLAKE2_LEN))
                return false;
            break;
        case R5_EXTRA_TIME: {
            uint64_t flags = record.vint();
            auto time = [&] {
                if ((flags & R5_TIME_UNIX) != 0)
                    return int64_t(record.u32());
                return int64_t(record.u64() / WINDOWS_TICKS - WINDOWS_TO_UNIX);
            };
            if ((flags & R5_TIME_MTIME) != 0) {
                f.mtime = time();
                f.mtime_set = true;
            }
            if ((flags & R5_TIME_CTIME) != 0)
                time();
            if ((flags & R5_TIME_ATIME) != 0)
                time();
            if ((flags & R5_TIME_UNIX_NS) != 0)
                record.u32();
            if (!record.ok())
                return false;
            break;
        }
        case R5_EXTRA_VERSION: {
            record.vint();
            uint64_t version = record.vint();
            if (!record.ok())
                return false;
            f.name += ";" + std::to_string(int64_t(version));
            break;
        }
        case R5_EXTRA_REDIRECT: {
            uint64_t kind = record.vint();
            record.vint();
            uint64_t target = record.vint();
            if (!record.ok() || target == 0 || target > R5_NAME_MAX || !record.bytes(target))
                return false;
            if (kind == R5_REDIRECT_UNIX_LINK || kind == R5_REDIRECT_WINDOWS_LINK) {
                f.type = SYMLINK;
            } else if (kind == R5_REDIRECT_HARD_LINK) {
                f.type = REGULAR;
                f.hardlink = true;
            }
            f.size_known = false;   // a link, a junction or a copy has no size of its own
            break;
        }
        case R5_EXTRA_OWNER: {
            uint64_t flags = record.vint();
            if ((flags & R5_OWNER_USER) != 0)
                record.bytes(record.vint());
            if ((flags & R5_OWNER_GROUP) != 0)
                record.bytes(record.vint());
            if ((flags & R5_OWNER_UID) != 0)
                record.vint();
            if ((flags & R5_OWNER_GID) != 0)
                record.vint();
            if (!record.ok())
                return false;
            break;
        }
        default:
            return true;   // nothing after a record of another kind is read
        }
    }
    return true;
}

// A file or service header's fields after its type and flags; false when they do not fit it.
bool take_rar5_file(Fields& h, uint64_t flags, Rar5File& f, uint64_t& data_size)
{
    uint64_t extra_size = (flags & R5_HAS_EXTRA) != 0 ? h.vint() : 0;
    if ((flags & R5_HAS_DATA) == 0)
        return false;
    data_size = h.vint();
    uint64_t file_flags = h.vint();
    uint64_t unpacked = h.vint();
    uint64_t attr = h.vint();
    if (!h.ok() || (file_flags & R5_UNKNOWN_SIZE) != 0)
        return false;
    if ((file_flags & R5_FILE_TIME) != 0)
        f.mtime = h.u32();
    if ((file_flags & R5_FILE_CRC) != 0)
        f.crc = h.u32();
    uint64_t compression = h.vint();
    uint64_t host = h.vint();
    if (host == R5_HOST_WINDOWS)
        f.type = (file_flags & R5_FILE_DIRECTORY) != 0 ? 0040000 : REGULAR;
    else if (host == R5_HOST_UNIX)
        f.type = uint32_t(uint16_t(attr)) & TYPE_BITS;
    else
        return false;
    uint64_t name_size = h.vint();
    const uint8_t* name = h.at();
    if (!h.ok() || name_size == 0 || name_size > R5_NAME_MAX || !h.bytes(name_size))
        return false;
    f.name.assign(reinterpret_cast<const char*>(name), size_t(std::find(name, name + name_size, 0) - name));
    f.method = rar_method_name((compression >> R5_METHOD_SHIFT) & R5_METHOD_MASK);
    if (extra_size > 0) {
        if (extra_size > h.left() || !take_rar5_extra(Fields(h.at() + (h.left() - extra_size), h.at() + h.left()), f))
            return false;
    }
    if ((file_flags & R5_FILE_TIME) != 0)
        f.mtime_set = true;   // the header's own time, over any of the extra area's
    f.size = int64_t(unpacked);
    return true;
}

ReadEnd walk_rar5(RarFile& file)
{
    int64_t at = int64_t(sizeof RAR5_SIGNATURE);
    bool listed = false;
    std::vector<uint8_t> header;
    for (;;) {
        if (!file.keep_reading(at))
            return ReadEnd::stopped;
        if (at > file.size())
            return ReadEnd::invalid;    // the data of the last file runs past the end
        if (at == file.size())
            return ReadEnd::complete;   // an archive may end without its end block
        uint8_t start[R5_CRC_LEN + R5_VINT_MAX];
        size_t got = size_t(std::min<int64_t>(int64_t(sizeof start), file.size() - at));
        if (got <= R5_CRC_LEN || !file.read_at(at, start, got))
            return ReadEnd::invalid;
        Fields size_field(start + R5_CRC_LEN, start + got);
        uint64_t header_size = size_field.vint();
        size_t size_len = size_t(size_field.at() - (start + R5_CRC_LEN));
        if (!size_field.ok() || header_size > R5_HEADER_MAX)
            return ReadEnd::invalid;
        int64_t header_at = at + int64_t(R5_CRC_LEN);
        size_t whole = size_len + size_t(header_size);
        if (!file.read_at(header_at, header, whole))
            return ReadEnd::invalid;
        Fields h(header.data() + size_len, header.data() + whole);
        uint64_t type = h.vint();
        uint64_t flags = h.vint();
        if (h.ok() && type == R5_CRYPT && !listed)
            return ReadEnd::encrypted;   // every header after it is encrypted, its own CRC among them
        if (!h.ok() || crc32_of(header.data(), whole) != get_u32le(start))
            return ReadEnd::invalid;
        int64_t next = header_at + int64_t(whole);
        switch (type) {
        case R5_MAIN: {
            uint64_t extra_size = (flags & R5_HAS_EXTRA) != 0 ? h.vint() : 0;
            uint64_t archive_flags = h.vint();
            if ((archive_flags & R5_MAIN_VOLUME_NUMBER) != 0 && h.vint() > UINT32_MAX)
                return ReadEnd::invalid;
            if (extra_size > 0) {
                uint64_t field_size = h.vint();
                uint64_t field_type = h.vint();
                if (field_size == 0 || field_type != R5_MAIN_LOCATOR)
                    return ReadEnd::invalid;
                uint64_t locator = h.vint();
                if ((locator & R5_LOCATOR_QLIST) != 0)
                    h.vint();
                if ((locator & R5_LOCATOR_RECOVERY) != 0)
                    h.vint();
            }
            if (!h.ok())
                return ReadEnd::invalid;
            break;
        }
        case R5_FILE:
        case R5_SERVICE: {
            Rar5File f;
            uint64_t data_size = 0;
            if (!take_rar5_file(h, flags, f, data_size))
                return ReadEnd::invalid;
            bool data_there = data_size <= uint64_t(file.size() - next);
            next = data_there ? next + int64_t(data_size) : file.size() + 1;
            // A service block, and a file's later part in a volume, are no members; the
            // service block's data is passed over at once.
            if (type == R5_SERVICE || (flags & R5_SPLIT_BEFORE) != 0) {
                if (!data_there)
                    return ReadEnd::invalid;
                break;
            }
            listed = true;
            if (f.type != REGULAR || f.hardlink)
                break;
            Member m;
            name_member(m, f.name);
            m.size = f.size_known ? f.size : 0;
            m.packed_size = int64_t(std::min<uint64_t>(data_size, INT64_MAX));
            if (f.mtime_set)
                seconds_to_dos(f.mtime, m.date, m.time);
            m.crc = f.crc;
            m.method = f.method;
            m.encrypted = f.encrypted;
            m.continued = (flags & R5_SPLIT_AFTER) != 0;
            if (!file.take(std::move(m)))
                return ReadEnd::stopped;
            break;
        }
        case R5_CRYPT:
            return listed ? ReadEnd::invalid : ReadEnd::encrypted;
        case R5_END:
        case R5_MARK:
            return ReadEnd::complete;
        default:
            if ((flags & R5_SKIP_IF_UNKNOWN) == 0)
                return ReadEnd::invalid;
            if ((flags & R5_HAS_EXTRA) != 0)
                h.vint();
            if ((flags & R5_HAS_DATA) != 0) {
                uint64_t data_size = h.vint();
                if (!h.ok() || data_size > uint64_t(file.size() - next))
                    return ReadEnd::invalid;
                next += int64_t(data_size);
            }
            break;
        }
        at = next;
    }
}

}  // namespace

RarVersion rar_version(std::span<const uint8_t> head)
{
    if (starts_with(head, RAR5_SIGNATURE))
        return RarVersion::rar5;
    return starts_with(head, RAR4_SIGNATURE) ? RarVersion::rar4 : RarVersion::none;
}

ReadEnd read_rar_members(platform::InputFile& file, MemberSink& sink)
{
    uint8_t head[RAR_SIGNATURE_BYTES];
    size_t n = file.seek_to(0) ? file.read(head, sizeof head) : 0;
    RarFile rar(file, sink);
    switch (rar_version({head, n})) {
    case RarVersion::rar5: return walk_rar5(rar);
    case RarVersion::rar4: return Rar4Walk(rar).run();
    case RarVersion::none: break;
    }
    return ReadEnd::invalid;
}

}  // namespace kestrova
