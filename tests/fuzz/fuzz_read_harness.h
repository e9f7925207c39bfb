// The whole-archive fuzz target's listing.
#pragma once

#include "platform/files.h"
#include "viewer/listing.h"
#include "viewer/readers/member.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// List data as the kind of code does, through the listing and the door kit.
int fuzz_listing(const uint8_t* data, size_t size, int8_t code);
