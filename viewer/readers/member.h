// What a catalogue reader hands on: one archive member as a plain value, and the sink
// that takes the members one by one. Readers decode only; the listing prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrova {

// A member name is kept whole, as the archive stores it, so that an archiver can find it
// again; longer names are cut at this bound.
constexpr size_t MEMBER_NAME_MAX = 255;
// The catalogue takes at most this many members; a reader that keeps a table of its own
// per member needs no more than one past it.
constexpr int CATALOGUE_SIZE = 255;

// How the bytes of an archive's name field are to be read.
enum class NameBytes {
    code_page_437,   // the PC's own characters, shown as they are
    utf8,            // UTF-8 where they are (ZIP's UTF-8 flag, 7-Zip, RAR, tar): shown as the
                     // code page 437 letters of their characters; other bytes as they are
};

// How a face of a name is lettered.
enum class NameCase {
    lower,        // A to Z lowered
    capitalised,  // lowered, then the first letter and the one after the first blank raised
};

struct Member {
    // The archive's own bytes, up to the first NUL and at most MEMBER_NAME_MAX of them:
    // what an archiver is handed to find the member.
    std::string stored_name;
    // The name as the catalogue shows it (the short list, marks, prompts), in code page
    // 437: a UTF-8 name's characters as their letters there ('?' for one it lacks), control
    // bytes (0 to 31, 127) as '?', lettered as the format's reader leaves it.
    std::string shown_name;
    // The name as the member's line in the listing shows it.
    std::string listed_name;
    // Sizes as the format gives them: 32-bit fields are taken as the signed values the
    // listing has always shown, 64-bit ones whole.
    int64_t size = 0;
    int64_t packed_size = 0;
    uint16_t date = 0;   // MS-DOS packed date
    uint16_t time = 0;   // MS-DOS packed time
    uint32_t crc = 0;    // a 16-bit CRC zero-extended
    std::string method;   // the name of the packing method
    bool encrypted = false;   // the member's data cannot be read without a password
    bool continued = false;   // the member goes on in another volume
    bool utf8_name = false;   // stored_name is UTF-8 that the faces show in code page 437
};

// Fill the three names of a member from a name field of the archive: bytes up to the
// first NUL, at most MEMBER_NAME_MAX.
void set_member_names(Member& member, std::span<const uint8_t> field, NameCase shown, NameCase listed,
                      NameBytes bytes = NameBytes::code_page_437);

// The code page 437 letters of a name in UTF-8, '?' for a character the code page lacks and
// for a sequence cut short at the end; nullopt when name is not UTF-8 (or is ASCII).
std::optional<std::string> utf8_as_cp437(std::string_view name);

// An MS-DOS packed date and time of the local time of seconds since 1970: before 1980 as
// 1980-01-01 00:00, after 2107 as its last second.
void seconds_to_dos(int64_t seconds, uint16_t& date, uint16_t& time);

// Each member, in the archive's order. take() answers false when the reader must stop at
// once (the caller stopped the listing, or the catalogue is full).
class MemberSink {
public:
    virtual ~MemberSink() = default;
    virtual bool take(Member member) = 0;
    // Asked between the blocks of a reading that can take long between members (libarchive's
    // readers ask it for every 64 KB of the archive): false stops the reading there.
    virtual bool keep_reading() { return true; }
};

// How a reading ended.
enum class ReadEnd {
    complete,    // the end of the archive's directory (or what the reader takes for it)
    stopped,     // the sink said stop (take or keep_reading)
    invalid,     // a damaged header after the members read so far ("Invalid archive!")
    encrypted,   // the archive's headers are encrypted: nothing can be listed
    no_reader,   // the library that reads the kind cannot be loaded here: nothing is read
};

}  // namespace kestrova
