// ZOO catalogue: the chain of directory entries that starts in the archive header.

#include "platform/le_bytes.h"
#include "viewer/readers/readers.h"

#include <cstring>

namespace kestrova {
namespace {

// Archive header, the part that is read:
//
//   0                 20      24      28
//   +-----------------+-------+-------+
//   | text            | tag   | first |
//   +-----------------+-------+-------+
constexpr size_t A_TAG = 20;
constexpr size_t TAG_LEN = 4;
constexpr size_t A_FIRST_FROM_TAG = 4;
constexpr size_t ARCHIVE_TAG_PART = 8;

// Directory entry, little-endian; positions are offsets from the start of the file:
//
//   0     4    5    6      10     14    16    18    20     24      28  29  30  31  32    36   38          51
//   +-----+----+----+------+------+-----+-----+-----+------+-------+---+---+---+---+-----+----+-----------+
//   | tag |type|meth| next | data | date| time| crc | size |packed |maj|min|del|str| cmt |clen| name (13) |
//   +-----+----+----+------+------+-----+-----+-----+------+-------+---+---+---+---+-----+----+-----------+
//
// Entries of type 2 go on with a variable part that may hold the long name:
//
//   51       53   54        56      57      58
//   +--------+----+---------+-------+-------+---------------+----
//   | varlen | tz | dir crc | nlen  | dlen  | long name ... | directory ...
//   +--------+----+---------+-------+-------+---------------+----
//             (varlen counts from 56)
constexpr size_t D_TYPE = 4;
constexpr size_t D_METHOD = 5;
constexpr size_t D_NEXT = 6;
constexpr size_t D_DATE = 14;
constexpr size_t D_TIME = 16;
constexpr size_t D_CRC = 18;
constexpr size_t D_SIZE = 20;
constexpr size_t D_PACKED = 24;
constexpr size_t D_NAME = 38;
constexpr size_t NAME_FIELD = 13;
constexpr size_t ENTRY_SIZE = 51;
static_assert(D_NAME + NAME_FIELD == ENTRY_SIZE);
constexpr size_t V_LEN = 0;
constexpr size_t V_LONG_NAME_LEN = 5;
constexpr size_t V_LONG_NAME = 7;
constexpr uint8_t TYPE_WITH_LONG_NAME = 2;

constexpr uint32_t ZOO_TAG = 0xFDC4A7DC;
constexpr size_t NAME_CHARS = 12;

constexpr const char* ZOO_STOWAGE_NAMES[] = {"Stored", "Packed"};
constexpr uint8_t ZOO_LZH = 2;

const char* stowage_name(uint8_t method)
{
    if (method < 2)
        return ZOO_STOWAGE_NAMES[method];
    return method == ZOO_LZH ? "LZH" : "Unknown";
}

// The long name of a type-2 entry when it has one, else the 13-byte name field.
void read_entry_name(platform::InputFile& file, const uint8_t* d, Member& m)
{
    uint8_t var[V_LONG_NAME + MEMBER_NAME_MAX];
    size_t kept = 0;
    if (d[D_TYPE] == TYPE_WITH_LONG_NAME) {
        size_t got = file.read(var, V_LONG_NAME);
        if (got == V_LONG_NAME) {
            size_t var_len = get_u16le(var + V_LEN);
            size_t long_len = var[V_LONG_NAME_LEN];
            // The long name must lie inside the variable part, after the two lengths.
            if (var_len >= 2 + long_len && long_len > 0) {
                size_t want = long_len < MEMBER_NAME_MAX ? long_len : MEMBER_NAME_MAX;
                kept = file.read(var + V_LONG_NAME, want) == want ? want : 0;
            }
        }
    }
    if (kept > 0 && var[V_LONG_NAME] != 0)
        set_member_names(m, {var + V_LONG_NAME, kept}, NameCase::capitalised, NameCase::lower);
    else
        set_member_names(m, {d + D_NAME, NAME_CHARS}, NameCase::capitalised, NameCase::lower);
}

// The chain goes on only to a whole entry inside the file that was not read before.
bool next_is_sound(uint32_t next, int64_t file_size, const uint32_t* visited, int visited_count)
{
    bool sound = int64_t(next) + int64_t(ENTRY_SIZE) <= file_size;
    for (int i = 0; sound && i < visited_count; ++i)
        sound = visited[i] != next;
    return sound;
}

// The archive header's tag, at the same place in every ZOO file.
bool zoo_signature(std::span<const uint8_t> head, int8_t, ArchiveStart&)
{
    return head.size() >= A_TAG + TAG_LEN && get_u32le(head.data() + A_TAG) == ZOO_TAG;
}

ReadEnd read_zoo_catalogue(platform::InputFile& file, MemberSink& sink)
{
    uint8_t a[ARCHIVE_TAG_PART] = {};
    bool is_zoo = file.seek_to(A_TAG) && file.read(a, 4) == 4 && get_u32le(a) == ZOO_TAG;
    if (!is_zoo)
        return ReadEnd::complete;
    int64_t file_size = file.size();
    bool have_first = file.read(a + A_FIRST_FROM_TAG, 4) == 4;
    uint32_t at = get_u32le(a + A_FIRST_FROM_TAG);

    // Entries read so far, to end a chain that turns back on itself.
    uint32_t visited[CATALOGUE_SIZE + 1];
    int visited_count = 0;
    uint8_t d[ENTRY_SIZE];
    bool chain_goes_on = have_first && next_is_sound(at, file_size, visited, 0);
    for (;;) {
        // A zero size ends the chain: the closing entry of the archive, but also a real
        // member that is empty.
        if (!chain_goes_on || !file.seek_to(at) || file.read(d, sizeof d) != sizeof d || get_u32le(d) != ZOO_TAG ||
            get_u32le(d + D_SIZE) == 0)
            return ReadEnd::complete;
        // No catalogue takes more; the listing has stopped before this.
        if (visited_count == CATALOGUE_SIZE + 1)
            return ReadEnd::complete;
        Member m;
        visited[visited_count++] = at;
        read_entry_name(file, d, m);
        m.size = get_i32le(d + D_SIZE);

        uint32_t next = get_u32le(d + D_NEXT);
        chain_goes_on = next_is_sound(next, file_size, visited, visited_count);
        at = next;

        m.packed_size = get_i32le(d + D_PACKED);
        m.date = get_u16le(d + D_DATE);
        m.time = get_u16le(d + D_TIME);
        m.crc = get_u16le(d + D_CRC);
        m.method = stowage_name(d[D_METHOD]);
        if (!sink.take(std::move(m)))
            return ReadEnd::stopped;
    }
}

}  // namespace

const ArchiveReader ZOO_READER{ArchiveFormat::zoo, A_TAG + TAG_LEN, zoo_signature, read_zoo_catalogue, nullptr};

}  // namespace kestrova
