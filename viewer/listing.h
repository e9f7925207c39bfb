// The catalogue of the archive being viewed, and the listing that shows it: the heading,
// a line per member with the pager, the total line and the messages of a reading that
// ended early. The readers only decode; this is where the caller sees their members.
#pragma once

#include "platform/files.h"
#include "records/archive_kinds.h"
#include "viewer/readers/archive_reading.h"
#include "viewer/readers/member.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrova {

// What follows the number of an encrypted member's line in the listing.
constexpr char ENCRYPTED_MARK = '*';

// Member number n (1 to 255) is members[n - 1].
struct Catalogue {
    const ArchiveKind* kind = nullptr;
    std::vector<Member> members;
    ArchiveStart start;   // what the test on the file's bytes found
    ReadEnd end = ReadEnd::complete;   // how the reading ended
    // The archive's description (FILE_ID.DIZ or DESC.SDI), unpacked once after the listing:
    // its member's number (0: none was unpacked) and its bytes, which serve a later read or
    // download of that member.
    int description_number = 0;
    std::vector<uint8_t> description;
    // What the activity log writes before a member's file name in place of the work
    // directory: for an archive inside another, its path as the caller knows it and " > ";
    // empty for the archive the caller named.
    std::string log_dir;

    int count() const { return int(members.size()); }
    const Member& member(int number) const { return members[size_t(number - 1)]; }
    // The number of m when it is one of members itself (not a copy), else 0.
    int number_of(const Member& m) const;
    // Whether another member has m's stored name, letter case aside: an archiver that is
    // handed the name cannot tell them apart.
    bool name_is_shared(const Member& m) const;
};

// What follows a listing that ended with its total line (the archive's description), handed
// the listing's line counter so that it pages on with it. A listing that the caller stopped,
// or that ended at a damaged header, is followed by nothing.
using AfterTotal = std::function<void(Catalogue& catalogue, int16_t& lines)>;

// Test the file's bytes, list its catalogue to the caller and return it. An archive whose
// bytes are not of the kind gets no listing at all; the caller then sees an empty catalogue.
Catalogue list_archive(platform::InputFile& file, const ArchiveKind& kind, const AfterTotal& after_total = {});

// The listing of what read hands its sink, as kind's listing shows it; list_archive reads
// the file this way after the kind's test on its bytes.
Catalogue list_members(const ArchiveKind& kind, const std::function<ReadEnd(MemberSink&)>& read,
                       const AfterTotal& after_total = {});

// The short list of the L command, with the members' marks.
void list_short(const Catalogue& catalogue, const std::vector<bool>& marked);

// "%02d/%02d/%02d" of an MS-DOS packed date: month, day and the year's last two digits.
std::string dos_date_text(uint16_t date);

}  // namespace kestrova
