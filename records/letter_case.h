// Letter-case helpers for names, shared by the door programs and the converter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrova {

// Lower case (A to Z only), then the first character and the one after the first blank
// in capitals: JOHN SMITH becomes John Smith, readme.txt becomes Readme.txt.
char* name_capitalize(char* text);
std::string name_capitalize(std::string text);

// Lower case of A to Z only, in place.
char* to_lower_ascii(char* text);
std::string to_lower_ascii(std::string text);

}  // namespace kestrova
