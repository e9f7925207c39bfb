// A tar header block built in a test, with its checksum made right.
#pragma once

#include <cstdio>
#include <string>

namespace kestrova::testing {

// GNU tar's header of a member named name, of the size size_octal (11 octal digits) and the
// type (0 a file, 5 a directory), dated 1989-09-25 13:19:38 UTC.
inline std::string tar_block(const std::string& name, const std::string& size_octal, char type = '0')
{
    std::string h(512, '\0');
    h.replace(0, name.size(), name);
    h.replace(100, 7, "0000644");
    h.replace(108, 7, "0000000");
    h.replace(116, 7, "0000000");
    h.replace(124, size_octal.size(), size_octal);
    h.replace(136, 11, "04506022752");   // 1989-09-25 13:19:38 UTC
    h[156] = type;
    h.replace(257, 8, std::string("ustar  \0", 8));
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    char field[8];
    std::snprintf(field, sizeof field, "%06o", sum);
    h.replace(148, 7, std::string(field, 6) + '\0');
    return h;
}

}  // namespace kestrova::testing
