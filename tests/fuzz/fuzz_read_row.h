// What every fuzz target of one format's reader does: the input as the whole archive file,
// the row's test on its head, its catalogue reader with checks on every member it hands
// over, and, for a format the viewer unpacks itself, the extraction of the first member.
#pragma once

#include "viewer/readers/archive_reader.h"

#include <cstddef>
#include <cstdint>

int fuzz_reader_row(const uint8_t* data, size_t size, const kestrova::ArchiveReader& reader, int8_t code);
