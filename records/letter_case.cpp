/*
 * Changes case in place on NUL-terminated text, ASCII letters only, whatever the locale; the
 * std::string overloads run the pointer versions on their own copy.
 */
#include "records/letter_case.h"

#include <cstring>

namespace kestrova {

char* to_lower_ascii(char* text)
{
    for (char* p = text; *p != '\0'; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = char(*p + 32);
    return text;
}

std::string to_lower_ascii(std::string text)
{
    to_lower_ascii(text.data());
    return text;
}

// Codes 97 to 127 drop by 32: a to z become capitals, and 123 to 127 become 91 to 95.
static void raise_first(char* p)
{
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 97 && c <= 127)
        *p = char(c - 32);
}

char* name_capitalize(char* text)
{
    to_lower_ascii(text);
    if (text[0] == '\0')
        return text;
    raise_first(text);
    // Only the first blank counts: MARY ANN LEE becomes Mary Ann lee. After a trailing blank,
    // raise_first meets the NUL and leaves it.
    if (char* blank = std::strchr(text, ' '))
        raise_first(blank + 1);
    return text;
}

std::string name_capitalize(std::string text)
{
    name_capitalize(text.data());
    return text;
}

}  // namespace kestrova
