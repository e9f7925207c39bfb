// The viewer's table of archive members and the listing that every catalogue reader
// prints while it fills the table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

constexpr int CATALOGUE_SIZE = 255;
// A member name is kept whole, as the archive stores it, so that an archiver can find it
// again; longer names are cut at this bound.
constexpr size_t MEMBER_NAME_MAX = 255;
constexpr size_t MEMBER_NAME_FIELD = MEMBER_NAME_MAX + 1;

struct ArchiveEntry {
    char name[MEMBER_NAME_FIELD];
    int32_t size;
};

// Slot i holds member i + 1. Slots from member_count on are empty.
extern ArchiveEntry catalogue[CATALOGUE_SIZE];
// Number of filled slots; every reader leaves it equal to the count it returns.
extern uint8_t member_count;

// The empty entry in slot, or nullptr when slot is outside the table (a 256th member).
ArchiveEntry* catalogue_new_entry(int slot);
// Empty every slot.
void catalogue_release();
// What a reader tells the caller when a member gets no entry (a 256th member).
void report_no_entry();

// Copy a name field of n bytes into a MEMBER_NAME_FIELD buffer: up to its first NUL, at
// most MEMBER_NAME_MAX characters, each control byte (0 to 31, 127) shown as '?'.
void take_member_name(char* field, const uint8_t* bytes, size_t n);

// One reading of an archive: the member being listed, the running totals and the pager.
struct ListingState {
    int16_t count = 0;
    const char* type_label = "";
    const char* name = "";
    int32_t size = 0;
    int32_t packed_size = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    uint32_t crc = 0;
    const char* stowage = "";   // empty: the next call prints the total line
    int32_t total_size = 0;
    int32_t total_packed = 0;
    int16_t lines = 0;
    bool heading_done = false;
};

// Prints the heading (first call), one member line, or the total line (empty stowage).
// Returns 0 when the reader must stop at once, otherwise the member count.
int list_member(ListingState& state);

// Reset the state for type_label and print the heading.
void listing_start(ListingState& state, const char* type_label);
// Print the total line and return the count.
int listing_end(ListingState& state);

}  // namespace kestrova
