// What the catalogue-reader fuzz targets share.
#pragma once

#include "platform/files.h"
#include "viewer/listing.h"
#include "viewer/readers/member.h"

#include <cstddef>
#include <cstdint>
#include <functional>

using Reader = kestrova::ReadEnd (*)(kestrova::platform::InputFile&, kestrova::MemberSink&);

// Run read on data as the whole archive file, checking each member it hands over.
int fuzz_catalogue_reader(const uint8_t* data, size_t size, Reader read);
// List data as the kind of code does, through the listing and the door kit.
int fuzz_listing(const uint8_t* data, size_t size, int8_t code);
