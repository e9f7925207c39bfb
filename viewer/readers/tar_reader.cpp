// tar, plain or in one gzip, bzip2 or xz stream: the catalogue read by our own walk of the
// headers (ustar, GNU long names and links, GNU sparse files, pax extended headers), the
// stream decoded as it is read (stream_decoder.h); libarchive only unpacks a member. One
// stream holds every member, so no packed size is kept per member; the method shown is the
// stream's.
//
// Which entries are members, their names, sizes and times are as libarchive reads the same
// headers, so that the member a caller picks by its number is the one libarchive unpacks.

#include "viewer/readers/libarchive_reader.h"
#include "viewer/readers/readers.h"
#include "viewer/readers/stream_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace kestrova {
namespace {

// tar header block: the checksum is the sum of the block's bytes with its own field taken
// as blanks, written in octal; old programs summed signed bytes.
//
//   0        100    108   116   124     136     148        156   157        257     263  265
//   +--------+------+-----+-----+-------+-------+----------+-----+----------+-------+----+----
//   | name   | mode | uid | gid | size  | mtime | checksum | type| linkname | magic | ver| ...
//   +--------+------+-----+-----+-------+-------+----------+-----+----------+-------+----+----
//
// ustar ("ustar" NUL "00") goes on with user and group names, device numbers and a prefix
// of the name at 345 (155 bytes). GNU tar ("ustar  " NUL) keeps there instead the times, a
// sparse map of four (offset, size) pairs at 386, a flag at 482 that more map blocks follow,
// and the file's real size at 483. Numbers are octal text, or base 256 when the field's
// first byte has its top bit set.
constexpr size_t TAR_BLOCK = 512;
constexpr size_t T_NAME = 0;
constexpr size_t T_NAME_LEN = 100;
constexpr size_t T_MODE = 100;
constexpr size_t T_UID = 108;
constexpr size_t T_GID = 116;
constexpr size_t T_SIZE = 124;
constexpr size_t T_NUMBER_LEN = 12;
constexpr size_t T_MTIME = 136;
constexpr size_t T_CHECKSUM = 148;
constexpr size_t T_CHECKSUM_LEN = 8;
constexpr size_t T_TYPE = 156;
constexpr size_t T_LINKNAME = 157;
constexpr size_t T_MAGIC = 257;
constexpr size_t T_DEVMAJOR = 329;
constexpr size_t T_DEVMINOR = 337;
constexpr size_t T_PREFIX = 345;
constexpr size_t T_PREFIX_LEN = 155;
constexpr size_t G_SPARSE = 386;
constexpr size_t G_SPARSE_PAIRS = 4;
constexpr size_t G_EXTENDED = 482;
constexpr size_t G_REALSIZE = 483;
constexpr size_t SPARSE_PAIR = 24;
constexpr size_t X_SPARSE_PAIRS = 21;    // a map block: 21 pairs, then its own flag
constexpr size_t X_EXTENDED = 504;
constexpr char USTAR_MAGIC[] = "ustar";                // five bytes, then NUL "00" or blanks
constexpr char GNU_MAGIC[] = "ustar  ";                // and a NUL: eight bytes
constexpr char POSIX_MAGIC[] = "ustar\0" "00";         // the magic and version of ustar and pax

// The body of a long name, a long link or a pax header is read whole, up to this.
constexpr int64_t SPECIAL_BODY_MAX = 1 << 20;
// Special headers (long names, pax headers) that one entry may have before its own.
constexpr int SPECIAL_DEPTH_MAX = 32;
// A GNU sparse map of format 1.0 sits at the start of the data as decimal lines.
constexpr int64_t SPARSE_LINE_MAX = 100;

constexpr int64_t LOOK_EVERY = 1 << 16;   // the sink is asked whether to go on this often

constexpr uint32_t TYPE_BITS = 0170000;
constexpr uint32_t REGULAR = 0100000;
constexpr uint32_t DIRECTORY = 0040000;

int64_t round_up_block(int64_t n) { return int64_t((uint64_t(n) + TAR_BLOCK - 1) & ~uint64_t(TAR_BLOCK - 1)); }
int64_t padding_of(int64_t n) { return int64_t(uint64_t(-n) & (TAR_BLOCK - 1)); }

// A number field: base 256 (two's complement, its top bit dropped) when the first byte has
// the top bit set, else octal after blanks and tabs, an optional minus, up to the first
// byte that is no digit; too large a value is the largest one.
int64_t number_in_base(const uint8_t* p, size_t n, int base)
{
    while (n > 0 && (*p == ' ' || *p == '\t'))
        ++p, --n;
    bool negative = n > 0 && *p == '-';
    if (negative)
        ++p, --n;
    uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t value = 0;
    for (; n > 0 && *p >= '0' && *p < '0' + base; ++p, --n) {
        unsigned digit = unsigned(*p - '0');
        if (value > (limit - digit) / unsigned(base))
            return negative ? INT64_MIN : INT64_MAX;
        value = value * unsigned(base) + digit;
    }
    if (!negative)
        return int64_t(value);
    return value == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(value);
}

int64_t base256(const uint8_t* p, size_t n)
{
    uint8_t c = p[0];
    uint8_t sign = 0;
    uint64_t value = 0;
    if ((c & 0x40) != 0) {
        sign = 0xFF;
        c |= 0x80;
        value = ~uint64_t(0);
    } else {
        c &= 0x7F;
    }
    for (; n > sizeof(int64_t); --n) {   // the bytes above 64 bits must all be the sign
        if (c != sign)
            return sign != 0 ? INT64_MIN : INT64_MAX;
        c = *++p;
    }
    if (((c ^ sign) & 0x80) != 0)
        return sign != 0 ? INT64_MIN : INT64_MAX;
    for (; n > 1; --n) {
        value = (value << 8) | c;
        c = *++p;
    }
    return int64_t((value << 8) | c);
}

int64_t tar_number(const uint8_t* p, size_t n) { return (p[0] & 0x80) != 0 ? base256(p, n) : number_in_base(p, n, 8); }
int64_t decimal(std::string_view text)
{
    return number_in_base(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 10);
}

// The field's bytes up to its first NUL.
std::string field_text(const uint8_t* p, size_t n)
{
    size_t len = 0;
    while (len < n && p[len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

bool is_zero_block(const uint8_t* h)
{
    return std::all_of(h, h + TAR_BLOCK, [](uint8_t b) { return b == 0; });
}

// The checksum field holds only octal digits, blanks and NULs, and its value is the sum of
// the block's bytes, unsigned or (old programs) signed.
bool checksum_right(const uint8_t* h)
{
    for (size_t i = 0; i < T_CHECKSUM_LEN; ++i) {
        uint8_t c = h[T_CHECKSUM + i];
        if (c != ' ' && c != 0 && (c < '0' || c > '7'))
            return false;
    }
    int64_t stored = number_in_base(h + T_CHECKSUM, T_CHECKSUM_LEN, 8);
    int64_t sum = 0;
    int64_t signed_sum = 0;
    for (size_t k = 0; k < TAR_BLOCK; ++k) {
        uint8_t b = (k >= T_CHECKSUM && k < T_CHECKSUM + T_CHECKSUM_LEN) ? uint8_t(' ') : h[k];
        sum += b;
        signed_sum += int8_t(b);
    }
    return stored == sum || stored == signed_sum;
}

bool has_posix_magic(const uint8_t* h) { return std::memcmp(h + T_MAGIC, POSIX_MAGIC, 8) == 0; }

// A number field as a tar writer may leave it: base 256, or octal digits after blanks and
// before blanks or NULs.
bool number_field_sound(const uint8_t* p, size_t n)
{
    if (p[0] == 0x80 || p[0] == 0xFF || p[0] == 0)
        return true;
    size_t i = 0;
    while (i < n && p[i] == ' ')
        ++i;
    while (i < n && p[i] >= '0' && p[i] <= '7')
        ++i;
    return std::all_of(p + i, p + n, [](uint8_t c) { return c == ' ' || c == 0; });
}

// Whether the first block is one to read a tar from: the end marker, or a header whose
// checksum is right, whose type is a letter, digit or NUL, and whose numbers are sound.
bool opens_a_tar(const uint8_t* h)
{
    if (is_zero_block(h))
        return true;
    if (!checksum_right(h))
        return false;
    uint8_t type = h[T_TYPE];
    if (!(type == 0 || (type >= '0' && type <= '9') || (type >= 'A' && type <= 'Z') || (type >= 'a' && type <= 'z')))
        return false;
    constexpr std::pair<size_t, size_t> NUMBERS[] = {{T_MODE, 8},  {T_UID, 8},           {T_GID, 8},
                                                     {T_SIZE, 12}, {T_MTIME, 12},        {T_DEVMAJOR, 8},
                                                     {T_DEVMINOR, 8}};
    return std::all_of(std::begin(NUMBERS), std::end(NUMBERS),
                       [h](const auto& field) { return number_field_sound(h + field.first, field.second); });
}

// ---------------------------------------------------------------- the bytes of the tar

// The tar's bytes in turn: the file itself, or the stream decoded.
class TarBytes {
public:
    TarBytes(platform::InputFile& file, std::unique_ptr<StreamDecoder> decoder)
        : file_(file), decoder_(std::move(decoder)), size_(file.size())
    {
    }
    // Up to n bytes; fewer only at the end.
    size_t read(uint8_t* out, size_t n)
    {
        size_t got = 0;
        if (!decoder_) {
            got = file_.read(out, n);
        } else {
            while (got < n) {
                size_t more = decoder_->read(out + got, n - got);
                if (more == 0)
                    break;
                got += more;
            }
        }
        at_ += int64_t(got);
        return got;
    }
    // Pass over n bytes; false when fewer are there.
    bool skip(int64_t n)
    {
        if (!decoder_) {
            if (n > size_ - at_)
                return false;
            at_ += n;
            return file_.seek_to(at_);
        }
        uint8_t scratch[1 << 14];
        while (n > 0) {
            size_t want = size_t(std::min<int64_t>(n, int64_t(sizeof scratch)));
            if (read(scratch, want) != want)
                return false;
            n -= int64_t(want);
            if (!keep_reading())
                return false;
        }
        return true;
    }
    // Whether the stream around the tar ended as it should (a plain file always does).
    bool stream_whole() const { return !decoder_ || decoder_->ended_whole(); }
    // The sink's answer, asked once for every LOOK_EVERY bytes passed.
    bool keep_reading()
    {
        if (at_ - asked_at_ >= LOOK_EVERY) {
            asked_at_ = at_;
            stopped_ = stopped_ || !sink_->keep_reading();
        }
        return !stopped_;
    }
    bool stopped() const { return stopped_; }
    void ask(MemberSink& sink) { sink_ = &sink; }

private:
    platform::InputFile& file_;
    std::unique_ptr<StreamDecoder> decoder_;
    int64_t size_;
    int64_t at_ = 0;
    int64_t asked_at_ = 0;
    bool stopped_ = false;
    MemberSink* sink_ = nullptr;
};

// ---------------------------------------------------------------- one entry's headers

// How the reading of one header (and the special headers before it) ended.
enum class Got { entry, entry_warned, end, damaged };

bool is_entry(Got g) { return g == Got::entry || g == Got::entry_warned; }
// Of two ways an entry's reading went, the worse: damage, then a warning.
Got worse(Got a, Got b)
{
    if (a == Got::damaged || b == Got::damaged)
        return Got::damaged;
    return a == Got::entry_warned || b == Got::entry_warned ? Got::entry_warned : a;
}

// Which writer's headers the archive has shown last: a hard link's size is taken or not by it.
enum class Flavour { unknown, v7, ustar, gnu, pax };

// One entry as its headers describe it.
struct Entry {
    std::string name;
    std::string link;          // the header's link name
    uint32_t file_type = 0;    // the type bits, as a mode has them
    bool hardlink = false;
    int64_t size = 0;          // what the listing shows
    int64_t mtime = 0;
    int64_t data = 0;          // the data bytes that follow the headers
    int64_t padding = 0;
    int64_t real_size = -1;
    bool may_be_sparse = false;    // only a file or a GNU sparse file can have a sparse map
    bool sparse_pending = false;   // a GNU sparse map of format 1.0 starts the data
    int64_t sparse_major = 0;
    int64_t sparse_minor = 0;
};

class TarWalk {
public:
    explicit TarWalk(TarBytes& bytes) : bytes_(bytes) {}

    // The first block, kept to be read again as the first header; false when the file
    // holds no tar (too short, or a block that no tar starts with).
    bool open()
    {
        if (bytes_.read(first_, TAR_BLOCK) != TAR_BLOCK || !opens_a_tar(first_))
            return false;
        first_pending_ = true;
        return true;
    }

    // Whether the end came where the bytes ran out rather than at an end marker.
    bool ran_out() const { return ran_out_; }

    // The next entry: its data is passed over at the following call.
    Got next(Entry& e)
    {
        if (!bytes_.skip(to_skip_))
            return Got::damaged;   // or stopped: the caller asks
        to_skip_ = 0;
        e = Entry{};
        depth_ = 0;
        Got got = header(e);
        if (!is_entry(got))
            return got;
        if (got == Got::entry && e.file_type == REGULAR && !e.name.empty() && e.name.back() == '/') {
            e.file_type = DIRECTORY;   // a file whose name ends in a slash is an old tar's directory,
            e.data = e.padding = 0;    // and has no data
        }
        to_skip_ = e.data + e.padding;
        return got;
    }

private:
    // A header block; false at the end of the bytes. short_block: some bytes, not 512.
    bool block(uint8_t* h, bool& short_block)
    {
        short_block = false;
        if (first_pending_) {
            std::memcpy(h, first_, TAR_BLOCK);
            first_pending_ = false;
            return true;
        }
        size_t got = bytes_.read(h, TAR_BLOCK);
        short_block = got != 0 && got != TAR_BLOCK;
        return got == TAR_BLOCK;
    }

    // The body of a special header; false when it cannot be read.
    bool body(const uint8_t* h, std::string& out)
    {
        int64_t size = tar_number(h + T_SIZE, T_NUMBER_LEN);
        if (size < 0 || size > SPECIAL_BODY_MAX)
            return false;
        std::string whole(size_t(round_up_block(size)), '\0');
        if (bytes_.read(reinterpret_cast<uint8_t*>(whole.data()), whole.size()) != whole.size())
            return false;
        whole.resize(size_t(size));
        out = std::move(whole);
        return true;
    }

    // A special header's body into text, then the header it belongs to.
    Got body_then_entry(const uint8_t* h, std::string& text, Entry& e) { return body(h, text) ? header(e) : Got::damaged; }

    Got header(Entry& e)
    {
        uint8_t h[TAR_BLOCK];
        bool short_block = false;
        if (!block(h, short_block)) {
            ran_out_ = !short_block;
            return short_block ? Got::damaged : Got::end;
        }
        if (is_zero_block(h)) {
            uint8_t second[TAR_BLOCK];
            bytes_.read(second, TAR_BLOCK);   // the second block of the end marker, if there
            return Got::end;
        }
        if (!checksum_right(h) || ++depth_ > SPECIAL_DEPTH_MAX)
            return Got::damaged;
        Got got = Got::damaged;
        std::string text;
        switch (h[T_TYPE]) {
        case 'A':   // a Solaris ACL: the entry follows
            flavour_ = Flavour::pax;
            got = body_then_entry(h, text, e);
            break;
        case 'g':   // pax global header: nothing of it changes a member's listing
            flavour_ = Flavour::pax;
            if (!body(h, text))
                return Got::damaged;
            got = header(e);
            if (got == Got::end)
                return got;
            break;
        case 'K':   // GNU long link name: a link's target, which makes no entry a link of its own
            got = body_then_entry(h, text, e);
            if (is_entry(got))
                got = Got::entry;
            break;
        case 'L':   // GNU long name
            got = body_then_entry(h, text, e);
            if (is_entry(got))
                e.name = text.c_str();   // up to its first NUL
            break;
        case 'V':   // GNU volume label
            got = header(e);
            break;
        case 'x':
        case 'X':   // pax extended header of the next entry
            flavour_ = Flavour::pax;
            got = body_then_entry(h, text, e);
            if (is_entry(got)) {
                got = worse(got, apply_pax(e, text));
                e.padding = padding_of(e.data);
            }
            break;
        default:
            got = entry_header(h, e);
            break;
        }
        --depth_;
        if (!is_entry(got))
            return Got::damaged;
        if (e.sparse_pending) {
            e.sparse_pending = false;
            if (e.sparse_major != 1 || e.sparse_minor != 0)
                return Got::entry_warned;
            if (!sparse_map(e))
                return Got::damaged;
        }
        return got;
    }

    // A file, directory, link or device header.
    Got entry_header(const uint8_t* h, Entry& e)
    {
        bool gnu = std::memcmp(h + T_MAGIC, GNU_MAGIC, sizeof GNU_MAGIC) == 0;
        if (gnu) {
            flavour_ = Flavour::gnu;
        } else if (std::memcmp(h + T_MAGIC, USTAR_MAGIC, 5) == 0) {
            if (flavour_ != Flavour::pax)
                flavour_ = Flavour::ustar;
        } else {
            flavour_ = Flavour::v7;
        }
        if (!gnu && flavour_ != Flavour::v7 && h[T_PREFIX] != 0) {
            e.name = field_text(h + T_PREFIX, T_PREFIX_LEN);
            if (e.name.empty() || e.name.back() != '/')
                e.name += '/';
            e.name += field_text(h + T_NAME, T_NAME_LEN);
        } else {
            e.name = field_text(h + T_NAME, T_NAME_LEN);
        }
        e.link = field_text(h + T_LINKNAME, T_NAME_LEN);
        e.file_type = uint32_t(tar_number(h + T_MODE, 8)) & TYPE_BITS;
        e.data = tar_number(h + T_SIZE, T_NUMBER_LEN);
        if (e.data < 0 || e.data == INT64_MAX)   // negative, or too large to be held
            return Got::damaged;
        e.real_size = e.data;
        e.size = e.data;
        e.mtime = tar_number(h + T_MTIME, T_NUMBER_LEN);
        switch (h[T_TYPE]) {
        case '1':   // hard link: the data of the file it names, or none
            e.hardlink = !e.link.empty();
            if (e.size > 0)
                e.file_type = REGULAR;
            if (e.size > 0 && flavour_ != Flavour::pax &&
                (flavour_ != Flavour::ustar || (has_posix_magic(h) && opens_a_tar(h)))) {
                e.size = 0;
                e.data = 0;
            }
            break;
        case '2': e.file_type = 0120000; e.size = e.data = 0; break;
        case '3': e.file_type = 0020000; e.size = e.data = 0; break;
        case '4': e.file_type = 0060000; e.size = e.data = 0; break;
        case '5': e.file_type = DIRECTORY; e.size = e.data = 0; break;
        case '6': e.file_type = 0010000; e.size = e.data = 0; break;
        case 'D': e.file_type = DIRECTORY; break;   // GNU dump directory: its data is a list
        case 'M': break;                            // GNU continued file: the mode's type
        case '0':
        case 'S': e.file_type = REGULAR; e.may_be_sparse = true; break;   // a file, a GNU sparse file
        default: e.file_type = REGULAR; break;      // NUL (old tar's file), contiguous files, any other type
        }
        e.padding = padding_of(e.data);
        if (gnu) {
            if (h[G_REALSIZE] != 0) {
                e.real_size = tar_number(h + G_REALSIZE, T_NUMBER_LEN);
                e.size = e.real_size;
            }
            if (h[G_SPARSE] != 0 && h[G_EXTENDED] != 0 && !sparse_blocks())
                return Got::damaged;
        }
        return Got::entry;
    }

    // The map blocks that follow a GNU sparse file's header.
    bool sparse_blocks()
    {
        uint8_t x[TAR_BLOCK];
        do {
            if (bytes_.read(x, TAR_BLOCK) != TAR_BLOCK)
                return false;
        } while (x[X_EXTENDED] != 0);
        return true;
    }

    // A GNU sparse map of format 1.0: a count, then an offset and a size per part, one
    // decimal number a line, padded to a block; what follows is the data.
    bool sparse_map(Entry& e)
    {
        int64_t remaining = e.data;
        int64_t line_bytes = 0;
        auto number = [&](int64_t& value) {
            std::string line;
            do {
                line.clear();
                for (;;) {
                    if (line_bytes_limit(remaining, line))
                        return false;
                    uint8_t c;
                    if (bytes_.read(&c, 1) != 1)
                        return false;
                    line += char(c);
                    if (c == '\n')
                        break;
                }
                remaining -= int64_t(line.size());
                line_bytes += int64_t(line.size());
            } while (line[0] == '#');
            value = 0;
            for (size_t i = 0; i + 1 < line.size(); ++i) {
                if (line[i] < '0' || line[i] > '9')
                    return false;
                value = value > (INT64_MAX - (line[i] - '0')) / 10 ? INT64_MAX : value * 10 + (line[i] - '0');
            }
            return true;
        };
        int64_t parts = 0;
        if (!number(parts) || int32_t(parts) < 0)
            return false;
        for (int32_t n = int32_t(parts); n > 0; --n) {
            int64_t offset = 0;
            int64_t size = 0;
            if (!number(offset) || !number(size))
                return false;
        }
        int64_t pad = padding_of(line_bytes);
        if (pad > remaining || !bytes_.skip(pad))
            return false;
        e.data -= line_bytes + pad;
        return true;
    }

    // Whether the line has reached the bytes that the entry's data still holds.
    static bool line_bytes_limit(int64_t remaining, const std::string& line)
    {
        return int64_t(line.size()) >= std::min(remaining, SPARSE_LINE_MAX);
    }

    // The records of a pax extended header, "LENGTH KEY=VALUE\n" each, applied to the entry
    // read after it. A record that is not of that form ends the reading of the header.
    Got apply_pax(Entry& e, const std::string& records)
    {
        std::string path, sparse_name;   // these two only once every record has been read
        int64_t real_size = -1;          // a sparse file's size, over the data's
        std::string_view rest = records;
        while (!rest.empty()) {
            size_t length = 0;
            size_t i = 0;
            for (;; ++i) {
                if (i == rest.size())
                    return Got::entry_warned;
                if (rest[i] == ' ') {
                    ++i;
                    break;
                }
                if (rest[i] < '0' || rest[i] > '9')
                    return Got::entry_warned;
                length = length * 10 + size_t(rest[i] - '0');
                if (length > 999999)
                    return Got::entry_warned;
            }
            if (length > rest.size() || length < 1 || rest[length - 1] != '\n' || i >= length)
                return Got::entry_warned;
            std::string_view line = rest.substr(i, length - 1 - i);
            size_t eq = line.find('=');
            if (!line.empty() && line[0] == '=')
                return Got::damaged;
            if (eq == std::string_view::npos || line.substr(0, eq).find('\0') != std::string_view::npos)
                return Got::entry_warned;
            std::string_view key = line.substr(0, eq);
            std::string_view value = line.substr(eq + 1);
            value = value.substr(0, std::min(value.find('\0'), value.size()));   // a value ends at a NUL
            if (key.substr(0, 10) == "GNU.sparse" && !e.may_be_sparse)
                return Got::damaged;   // a sparse map for what is no file
            if (key == "path")
                path = value;
            else if (key == "GNU.sparse.name")
                sparse_name = value;
            else if (key == "mtime")
                e.mtime = pax_seconds(value);
            else if (key == "size") {
                e.data = decimal(value);
                if (e.data < 0)
                    return Got::damaged;
                if (real_size < 0)
                    e.size = e.data;
            } else if (key == "GNU.sparse.size" || key == "GNU.sparse.realsize" || key == "SCHILY.realsize")
                e.real_size = e.size = real_size = decimal(value);
            else if (key == "GNU.sparse.major")
                e.sparse_major = decimal(value), e.sparse_pending = true;
            else if (key == "GNU.sparse.minor")
                e.sparse_minor = decimal(value), e.sparse_pending = true;
            rest.remove_prefix(length);
        }
        if (!sparse_name.empty())
            e.name = sparse_name;
        else if (!path.empty())
            e.name = path;
        return Got::entry;
    }

    // A pax time: decimal seconds, a fraction after them left out.
    static int64_t pax_seconds(std::string_view text)
    {
        bool negative = !text.empty() && text[0] == '-';
        int64_t s = 0;
        for (size_t i = negative ? 1 : 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            int digit = text[i] - '0';
            if (s > (INT64_MAX - digit) / 10) {
                s = INT64_MAX;
                break;
            }
            s = s * 10 + digit;
        }
        return negative ? -s : s;
    }

    TarBytes& bytes_;
    bool ran_out_ = false;   // the bytes ended where a header was to begin
    uint8_t first_[TAR_BLOCK] = {};
    bool first_pending_ = false;
    int64_t to_skip_ = 0;
    int depth_ = 0;
    Flavour flavour_ = Flavour::unknown;
};

// ---------------------------------------------------------------- the row

const char* stream_method(std::span<const uint8_t> head)
{
    switch (stream_kind(head)) {
    case StreamKind::plain: return "Stored";
    case StreamKind::gzip: return "GZip";
    case StreamKind::bzip2: return "BZip2";
    case StreamKind::xz: return "XZ";
    }
    return "Unknown";
}

ReadEnd read_tar(platform::InputFile& file, MemberSink& sink)
{
    uint8_t head[16];   // enough for the signatures of the streams
    size_t head_len = file.seek_to(0) ? file.read(head, sizeof head) : 0;
    std::span<const uint8_t> start(head, head_len);
    StreamKind kind = stream_kind(start);
    std::unique_ptr<StreamDecoder> decoder;
    file.seek_to(0);
    if (kind != StreamKind::plain) {
        decoder = make_stream_decoder(kind, file);
        if (!decoder)
            return ReadEnd::no_reader;
    }
    const char* method = stream_method(start);
    TarBytes bytes(file, std::move(decoder));
    bytes.ask(sink);
    TarWalk walk(bytes);
    if (!walk.open())
        return bytes.stopped() ? ReadEnd::stopped : ReadEnd::invalid;
    for (;;) {
        Entry e;
        Got got = walk.next(e);
        if (bytes.stopped() || !bytes.keep_reading())
            return ReadEnd::stopped;
        if (got == Got::end)   // a stream cut short at a block boundary is damaged all the same
            return walk.ran_out() && !bytes.stream_whole() ? ReadEnd::invalid : ReadEnd::complete;
        if (got == Got::damaged)
            return ReadEnd::invalid;
        if (e.file_type != REGULAR || e.hardlink)
            continue;
        Member m;
        set_member_names(m, {reinterpret_cast<const uint8_t*>(e.name.data()), e.name.size()}, NameCase::lower,
                         NameCase::lower, NameBytes::utf8);
        m.size = e.size;
        m.packed_size = e.size;
        seconds_to_dos(e.mtime, m.date, m.time);
        m.method = method;
        if (!sink.take(std::move(m)))
            return ReadEnd::stopped;
    }
}

// ---------------------------------------------------------------- extraction

// The test on the head of a file: a header block with octal digits in its checksum field
// that are the sum of its bytes.
bool tar_header_block(std::span<const uint8_t> head)
{
    if (head.size() < TAR_BLOCK)
        return false;
    unsigned long stored = 0;
    size_t i = 0;
    while (i < T_CHECKSUM_LEN && head[T_CHECKSUM + i] == ' ')
        ++i;
    size_t digits = 0;
    for (; i < T_CHECKSUM_LEN && head[T_CHECKSUM + i] >= '0' && head[T_CHECKSUM + i] <= '7'; ++i, ++digits)
        stored = stored * 8 + (head[T_CHECKSUM + i] - '0');
    if (digits == 0 || (i < T_CHECKSUM_LEN && head[T_CHECKSUM + i] != ' ' && head[T_CHECKSUM + i] != 0))
        return false;
    unsigned long sum = 0;
    long signed_sum = 0;
    for (size_t k = 0; k < TAR_BLOCK; ++k) {
        uint8_t b = (k >= T_CHECKSUM && k < T_CHECKSUM + T_CHECKSUM_LEN) ? uint8_t(' ') : head[k];
        sum += b;
        signed_sum += int8_t(b);
    }
    return stored == sum || long(stored) == signed_sum;
}

// A tar header block whose checksum is right, or the start of a gzip, bzip2 or xz stream
// (what the stream holds shows only when it is read).
bool tar_signature(std::span<const uint8_t> head, int8_t, ArchiveStart&)
{
    return tar_header_block(head) || stream_kind(head) != StreamKind::plain;
}

void enable_tar(const LibarchiveCalls& la, struct archive* a)
{
    la.archive_read_support_format_tar(a);
    la.archive_read_support_filter_gzip(a);
    la.archive_read_support_filter_bzip2(a);
    la.archive_read_support_filter_xz(a);
}

// libarchive unpacks a member; the stream around the tar is decoded here, as for the catalogue.
constexpr LibarchiveFormat TAR{enable_tar, stream_method, true};

}  // namespace

const ArchiveReader TAR_READER{ArchiveFormat::tar, TAR_BLOCK, tar_signature, read_tar, extract_through_libarchive<TAR>,
                               stream_decoder_problem};

}  // namespace kestrova
