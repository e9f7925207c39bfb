// The fields of a USERFILE.DAT record that the converter reads. All numbers little-endian
// and signed; each text is a length byte followed by its characters.
//
//   offset size
//   +-----+----+--------------------------------------------+
//   |   4 |  1 | name length, at most 37                    |
//   |   5 | 37 | name                                       |
//   |  42 |  1 | length, at most 30  + text from 43         |  line 3
//   |  73 |  1 | length, at most 14  + text from 74         |  line 7
//   |  88 |  1 | length, at most 12  + text from 89         |  line 17
//   | 117 |  1 | length, first 25 used + text from 118      |  line 12
//   | 145 |  1 | expert mode when non-zero                  |
//   | 146 |  1 | protocol number 0..7                       |
//   | 147 | 52 | 26 x i16, the largest is written           |
//   | 199 |  1 | i8                                         |
//   | 200 |  4 | day number   + 204: seconds after midnight |  line 21
//   | 208 |  4 | day number   + 212: seconds after midnight |  line 18
//   | 224 |  4 | day number, -1 for none                    |  line 30
//   | 228 |  2 | security level                             |
//   | 230 |  2 | count (uploads)    232: count (downloads)  |
//   | 234 |  2 | i16                236: minutes allowed    |
//   | 238 |  4 | i32 files today    242: i32 kbytes today   |
//   | 257 |  1 | colour when non-zero                       |
//   +-----+----+--------------------------------------------+
#pragma once

#include <cstddef>

namespace kestrova::converter::user_record {

constexpr size_t NAME = 4;
constexpr size_t NAME_TEXT = 5;
constexpr size_t NAME_MAX = 37;
constexpr size_t TEXT_42 = 42;
constexpr size_t TEXT_42_MAX = 30;
constexpr size_t TEXT_73 = 73;
constexpr size_t TEXT_73_MAX = 14;
constexpr size_t TEXT_88 = 88;
constexpr size_t TEXT_88_MAX = 12;
constexpr size_t TEXT_117 = 117;
constexpr size_t TEXT_117_MAX = 25;
constexpr size_t EXPERT = 145;
constexpr size_t PROTOCOL = 146;
constexpr size_t VALUES_147 = 147;
constexpr size_t VALUES_147_COUNT = 26;
constexpr size_t BYTE_199 = 199;
constexpr size_t DAY_200 = 200;
constexpr size_t SECONDS_204 = 204;
constexpr size_t DAY_208 = 208;
constexpr size_t SECONDS_212 = 212;
constexpr size_t DAY_224 = 224;
constexpr size_t SECURITY = 228;
constexpr size_t UPLOADS = 230;
constexpr size_t DOWNLOADS = 232;
constexpr size_t COUNT_234 = 234;
constexpr size_t MINUTES = 236;
constexpr size_t FILES_TODAY = 238;
constexpr size_t KBYTES_TODAY = 242;
constexpr size_t COLOR = 257;

}  // namespace kestrova::converter::user_record
